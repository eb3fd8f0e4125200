"""The KASUMIDA driver as QGIS (Debian's python3-qgis) meets it, headless.

    qgis_test.py SAMPLE.lus L03-51M-SAMPLE-tky.dat L03-18M-SAMPLE-jgd.dat L03-b-u-16_5133-jgd_GML.zip

Run by CTest with GDAL_DRIVER_PATH naming the plugin just built and
QT_QPA_PLATFORM=offscreen. Tokyo-datum layers must land where PROJ's Helmert
shift from Tokyo to JGD2000 (EPSG:15483) puts them, in projects on JGD2011,
JGD2000, WGS 84, Web Mercator and plane rectangular zones: for JGD2011 PROJ
prefers the official grid, which Debian does not ship, and QGIS then moves
nothing at all unless the layer's CRS carries the shift.
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

from qgis.core import (
    QgsApplication,
    QgsMapLayerType,
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsPalettedRasterRenderer,
    QgsPointXY,
    QgsProject,
    QgsProviderRegistry,
    QgsRasterLayer,
)

LUS, EARLY, LATER, URBAN = sys.argv[1:5]

# The centre of cell (row from the south, column from the west) of a
# third-level mesh "pp uu q v r w", longitude first.
def cell_centre(mesh, row, column):
    d = [int(c) for c in mesh]
    lat = (d[0] * 10 + d[1]) / 1.5 + d[4] * 5 / 60 + d[6] * 30 / 3600 + (row + 0.5) * 3 / 3600
    lon = 100 + d[2] * 10 + d[3] + d[5] * 7.5 / 60 + d[7] * 45 / 3600 + (column + 0.5) * 4.5 / 3600
    return lon, lat


# PROJ's geocentric shift from Tokyo to JGD2000, as an explicit pipeline, so
# that the expectation depends on no choice among operations.
def tokyo_to_jgd2000(points):
    pipeline = ("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=push +v_3 "
                "+step +proj=cart +ellps=bessel +step +proj=helmert +x=-146.414 +y=507.337 +z=680.507 "
                "+step +inv +proj=cart +ellps=GRS80 +step +proj=pop +v_3 "
                "+step +proj=unitconvert +xy_in=rad +xy_out=deg").split()
    text = "".join(f"{lon:.12f} {lat:.12f} 0 0\n" for lon, lat in points)
    out = subprocess.run(["cct", "-d", "10", *pipeline], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [tuple(float(v) for v in line.split()[:2]) for line in out.splitlines() if line.strip()]


TARGETS = [("EPSG:6668", True), ("EPSG:4612", True), ("EPSG:4326", True), ("EPSG:3857", False),
           ("EPSG:2446", False), ("EPSG:6677", False)]


class QgisTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = QgsApplication([], False)
        cls.app.initQgis()

    @classmethod
    def tearDownClass(cls):
        cls.app.exitQgis()

    def layer(self, path):
        layer = QgsRasterLayer(path, "land use", "gdal")
        self.assertTrue(layer.isValid(), path)
        return layer

    def test_tokyo_datum_lands_where_the_helmert_shift_puts_it(self):
        cases = [(LUS, [("51330000", 0, 0), ("51337799", 9, 9), ("51334512", 3, 7)]),
                 (EARLY, [("51336300", 0, 0), ("51337599", 9, 9), ("51337444", 5, 2)])]
        project = QgsProject.instance()
        for path, cells in cases:
            layer = self.layer(path)
            # The layer's CRS still reads as the Tokyo datum.
            self.assertEqual(layer.crs().description(), "Tokyo", path)
            tokyo = [cell_centre(*cell) for cell in cells]
            jgd2000 = tokyo_to_jgd2000(tokyo)
            for target, geographic in TARGETS:
                crs = QgsCoordinateReferenceSystem(target)
                project.setCrs(crs)
                placed = QgsCoordinateTransform(layer.crs(), crs, project)
                projection = QgsCoordinateTransform(QgsCoordinateReferenceSystem("EPSG:4612"), crs, project)
                for (lon, lat), (elon, elat) in zip(tokyo, jgd2000):
                    got = placed.transform(QgsPointXY(lon, lat))
                    want = projection.transform(QgsPointXY(elon, elat))
                    dx, dy = got.x() - want.x(), got.y() - want.y()
                    if geographic:
                        dx *= 111320 * math.cos(math.radians(elat))
                        dy *= 110950
                    self.assertLess(math.hypot(dx, dy), 10.0,
                                    f"{path} in {target}: ({lon}, {lat}) lands {dx:.1f} m east, "
                                    f"{dy:.1f} m north of the Helmert shift's place")

    def test_legend_names_every_class_of_the_survey(self):
        cases = [(EARLY, {7: "建物用地A（中高層の建物）", 8: "建物用地B（低層の建物）", 11: "湖沼",
                          12: "河川地A（河川敷）", 13: "河川地B（河川敷内の人工利用地）", 2: "畑"}, 16),
                 (LATER, {2: "その他の農用地", 7: "建物用地", 11: "河川地及び湖沼", 16: "ゴルフ場"}, 17),
                 (LUS, {2: "畑", 11: "内水地", 12: "内水地"}, 16)]
        # Each legend ends at its survey's highest code. A .lus file keeps the
        # window's colours, which share some, and names its codes 8, 12 and 13
        # after the classes whose colours they take; it cannot hold code 16.
        for path, names, count in cases:
            layer = self.layer(path)  # owns the renderer
            renderer = layer.renderer()
            self.assertIsInstance(renderer, QgsPalettedRasterRenderer, path)
            classes = {int(c.value): c for c in renderer.classes()}
            for code, name in names.items():
                self.assertEqual(classes[code].label, name, f"{path} code {code}")
            self.assertEqual(len(classes), count, path)
            if path != LUS:
                colours = [c.color.name() for c in classes.values()]
                self.assertEqual(len(set(colours)), len(colours), f"{path}: two classes share a colour")

    def test_a_download_and_its_shapefile_open_as_the_meshs_raster(self):
        # Written by GDAL's own shapefile writer from polygons, as a second
        # generator beside the tests' own: 2021, four-digit codes, JGD2011.
        with tempfile.TemporaryDirectory() as folder:
            codes = ["0100", "0500", "0700", "0901", "0902", "1500"]
            rows = ["WKT,L03b_001,L03b_002,L03b_003"]
            for third in ("0000", "4512"):
                for i in range(10):
                    for j in range(10):
                        mesh = "5339" + third + f"{i}{j}"
                        lon, lat = cell_centre(mesh[:8], i, j)
                        w, s, e, n = lon - 1 / 1600, lat - 1 / 2400, lon + 1 / 1600, lat + 1 / 2400
                        rows.append(f'"POLYGON (({w} {s},{w} {n},{e} {n},{e} {s},{w} {s}))",{mesh},'
                                    f'{codes[(i + 2 * j) % len(codes)]},20210401')
            with open(os.path.join(folder, "cells.csv"), "w") as out:
                out.write("\n".join(rows) + "\n")
            with open(os.path.join(folder, "cells.csvt"), "w") as out:
                out.write("WKT,String(10),String(4),String(8)\n")
            subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:6668", "-nln", "L03-b-21_5339",
                            os.path.join(folder, "L03-b-21_5339.shp"), os.path.join(folder, "cells.csv")],
                           check=True)
            zip_path = os.path.join(folder, "L03-b-21_5339-jgd2011_GML.zip")
            subprocess.run(["zip", "-q", "-j", zip_path] +
                           [os.path.join(folder, "L03-b-21_5339." + ext) for ext in ("shp", "shx", "dbf", "prj")],
                           check=True)
            for path in (zip_path, "/vsizip/" + zip_path, "/vsizip/" + zip_path + "/L03-b-21_5339.shp"):
                layer = self.layer(path)
                self.assertEqual((layer.width(), layer.height()), (800, 800), path)
                self.assertEqual(layer.crs().authid(), "EPSG:6668", path)
                renderer = layer.renderer()
                self.assertIsInstance(renderer, QgsPalettedRasterRenderer, path)
                classes = {int(c.value): c.label for c in renderer.classes()}
                self.assertLessEqual(len(classes), 18, path)
                self.assertEqual((classes[9], classes[17]), ("道路", "鉄道"), path)
                # Row 0, column 2 of third-level mesh 4512: 鉄道 by the pattern (i + 2 j = 4).
                lon, lat = cell_centre("53394512", 0, 2)
                value, ok = layer.dataProvider().sample(QgsPointXY(lon, lat), 1)
                self.assertTrue(ok, path)
                self.assertEqual(value, 17, path)
            # Where QGIS lists what a file holds, the raster is offered beside
            # the polygons GDAL's own shapefile reader gives.
            kinds = {d.type() for d in QgsProviderRegistry.instance().querySublayers(
                "/vsizip/" + zip_path + "/L03-b-21_5339.shp")}
            self.assertIn(QgsMapLayerType.RasterLayer, kinds)

    def test_a_third_level_download_opens_as_its_largest_classes_or_areas(self):
        # Written by GDAL's own shapefile writer, areas as real numbers: the
        # 2021 layout (the 2009 classes as L03a_002..013), JGD2011.
        with tempfile.TemporaryDirectory() as folder:
            rows = ["WKT," + ",".join(f"L03a_{n:03d}" for n in range(1, 14))]
            cells = {"53390000": {2: 700000.25, 6: 300000}, "53394512": {5: 250000, 6: 250000},
                     "53397799": {0: 10.5, 10: 999000}}
            for mesh, areas in cells.items():
                lon, lat = cell_centre(mesh, 4.5, 4.5)
                w, s, e, n = lon - 1 / 160, lat - 1 / 240, lon + 1 / 160, lat + 1 / 240
                rows.append(f'"POLYGON (({w} {s},{w} {n},{e} {n},{e} {s},{w} {s}))",{mesh},' +
                            ",".join(str(areas.get(i, 0)) for i in range(12)))
            with open(os.path.join(folder, "cells.csv"), "w") as out:
                out.write("\n".join(rows) + "\n")
            with open(os.path.join(folder, "cells.csvt"), "w") as out:
                out.write("WKT,String(8)" + ",Real" * 12 + "\n")
            shp = os.path.join(folder, "L03-a-21_5339.shp")
            subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:6668", "-nln", "L03-a-21_5339", shp,
                            os.path.join(folder, "cells.csv")], check=True)
            layer = self.layer(shp)
            self.assertEqual((layer.width(), layer.height(), layer.bandCount()), (80, 80, 1))
            self.assertEqual(layer.crs().authid(), "EPSG:6668")
            classes = {int(c.value): c.label for c in layer.renderer().classes()}
            self.assertEqual((classes[5], classes[9], classes[17]), ("森林", "道路", "鉄道"))
            # 森林 in 0000; 道路 ties with 鉄道 in 4512 and wins, the lower value; 海水域 in 7799.
            for mesh, value in (("53390000", 5), ("53394512", 9), ("53397799", 15)):
                lon, lat = cell_centre(mesh, 4.5, 4.5)
                sampled, ok = layer.dataProvider().sample(QgsPointXY(lon, lat), 1)
                self.assertTrue(ok and sampled == value, f"{mesh}: {sampled}")

            areas = self.layer(shp + "|option:BANDS=AREAS")
            self.assertEqual(areas.bandCount(), 12)
            self.assertIn("鉄道", areas.bandName(7))
            lon, lat = cell_centre("53390000", 4.5, 4.5)
            got = [areas.dataProvider().sample(QgsPointXY(lon, lat), band)[0] for band in range(1, 13)]
            self.assertEqual(got, [0, 0, 700000, 0, 0, 0, 300000, 0, 0, 0, 0, 0])

    def test_nodata_has_no_colour_and_is_named_only_where_the_survey_has_that_class(self):
        # The 1987 survey, made from the 1976 sample by its data code.
        with open(EARLY, "rb") as f:
            text = f.read()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        survey_1987 = os.path.join(folder.name, "L03-62M-sample-tky.dat")
        with open(survey_1987, "wb") as f:
            f.write(text[:13] + b"L03-62M   " + text[23:])
        # QGIS labels a class without a name by its value.
        cases = [(LUS, "0"), (EARLY, "0"), (survey_1987, "0"), (LATER, "解析範囲外")]
        for path, label in cases:
            layer = self.layer(path)
            classes = {int(c.value): c for c in layer.renderer().classes()}
            self.assertEqual(classes[0].label, label, path)
            self.assertEqual(classes[0].color.alpha(), 0, f"{path}: nodata drawn in a colour")
            self.assertEqual(layer.dataProvider().colorTable(1)[0].color.alpha(), 0, path)
            labels = [c.label for c in classes.values()]
            # A value no class of the survey uses is no row of its own: it is
            # transparent and unnamed, as 0 is.
            self.assertEqual([l for l in labels if l.startswith("未定義のコード")], [], path)
            if path == LATER:
                for unused in (3, 4, 8, 12, 13):
                    self.assertEqual(classes[unused].label, str(unused), path)
                    self.assertEqual(classes[unused].color.alpha(), 0, f"{path}: value {unused} drawn")

    def test_the_urban_mesh_has_a_legend_of_its_seventeen_classes(self):
        layer = self.layer(URBAN)
        self.assertEqual(layer.crs().authid(), "EPSG:4612")
        classes = {int(c.value): c for c in layer.renderer().classes()}
        self.assertEqual(len(classes), 25)
        urban = {18: "高層建物", 19: "工場", 20: "低層建物", 21: "低層建物（密集地）", 22: "公共施設等用地",
                 23: "空地", 24: "公園・緑地", 9: "道路", 17: "鉄道", 16: "ゴルフ場"}
        for code, name in urban.items():
            self.assertEqual(classes[code].label, name, f"code {code}")
        # 建物用地 and その他の用地 are no classes of the urban mesh.
        for unused in (7, 10):
            self.assertEqual(classes[unused].color.alpha(), 0, f"value {unused} drawn")
        named = [c.color.name() for c in classes.values() if c.color.alpha() == 255]
        self.assertEqual(len(named), 17)
        self.assertEqual(len(set(named)), 17, "two classes share a colour")

    def test_file_filter_offers_the_driver(self):
        filters = QgsProviderRegistry.instance().fileRasterFilters().split(";;")
        ours = [f for f in filters if f.startswith("Japanese land-use mesh data")]
        self.assertEqual(len(ours), 1, filters)
        self.assertNotIn("  ", ours[0])
        self.assertIn("*.lus", ours[0])
        self.assertIn("*.dat", ours[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
