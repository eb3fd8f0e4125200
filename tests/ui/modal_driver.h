#pragma once

#include <deque>
#include <functional>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kasumida::testing {

// Puts a window in front with the keyboard in it, as a click into it would:
// neither the offscreen platform nor an X server without a window manager
// moves activation by itself.
inline bool Activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Plays the user at modal dialogs and message boxes, as they open: each step
// waits for the next modal window, checks that it is of the expected kind, and
// acts on it with the keyboard. A modal window nobody expected, or one that
// stays open after its step, is a test failure and is closed, so a test never
// hangs on it.
class ModalDriver {
public:
    ModalDriver()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    ~ModalDriver() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " modal windows never opened"; }

    void OnFileDialog(std::function<void(QFileDialog*)> act) { Add<QFileDialog>(std::move(act)); }
    void OnMessageBox(std::function<void(QMessageBox*)> act) { Add<QMessageBox>(std::move(act)); }
    // Any other dialog (a chooser), found by its class.
    template <typename Dialog>
    void OnDialog(std::function<void(Dialog*)> act)
    {
        Add<Dialog>(std::move(act));
    }

    // The common acts: type a name into a file dialog and press Enter, press a
    // key in a message box.
    void TypeIntoFileDialog(const QString& name, std::function<void(QFileDialog*)> check = {})
    {
        OnFileDialog([name, check](QFileDialog* dialog) {
            if (check)
                check(dialog);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, name);
            // The name completion may have popped up a list: dismiss it first.
            if (edit->completer() != nullptr && edit->completer()->popup()->isVisible())
                QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
    void PressInFileDialog(Qt::Key key)
    {
        OnFileDialog([key](QFileDialog* dialog) { QTest::keyClick(dialog, key); });
    }
    void PressInMessageBox(Qt::Key key, std::function<void(QMessageBox*)> check = {})
    {
        OnMessageBox([key, check](QMessageBox* box) {
            if (check)
                check(box);
            QTest::keyClick(box, key);
        });
    }

    bool Finished() const { return steps_.empty(); }

private:
    struct Step {
        const char* kind;
        std::function<bool(QWidget*)> act;  // false when the window is of another kind
    };

    template <typename Window>
    void Add(std::function<void(Window*)> act)
    {
        steps_.push_back({Window::staticMetaObject.className(), [act = std::move(act)](QWidget* widget) {
                              auto* window = qobject_cast<Window*>(widget);
                              if (window == nullptr)
                                  return false;
                              act(window);
                              return true;
                          }});
    }

    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (modal == handled_) {
            if (sinceHandled_.elapsed() > 5000) {
                ADD_FAILURE() << modal->metaObject()->className() << " stayed open after its step";
                Close(modal);
            }
            return;
        }
        handled_ = modal;
        sinceHandled_.start();
        if (steps_.empty()) {
            ADD_FAILURE() << "an unexpected " << modal->metaObject()->className() << ": "
                          << Describe(modal);
            Close(modal);
            return;
        }
        const Step step = steps_.front();
        steps_.pop_front();
        // A user works in the window that is in front, where the keyboard is.
        EXPECT_TRUE(Activate(modal));
        if (!step.act(modal)) {
            ADD_FAILURE() << "expected a " << step.kind << ", got a " << modal->metaObject()->className() << ": "
                          << Describe(modal);
            Close(modal);
        }
    }

    static std::string Describe(QWidget* modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            return (box->windowTitle() + QStringLiteral(" / ") + box->text()).toStdString();
        return modal->windowTitle().toStdString();
    }

    static void Close(QWidget* modal)
    {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QElapsedTimer sinceHandled_;
};

}  // namespace kasumida::testing
