/*
 * Passes each read to the inner source, adds its count to the total, and asks the report whether
 * to stop.
 */
#include "core/read/progress_source.h"

namespace kasumida {

std::size_t ProgressSource::Read(std::span<char> buffer)
{
    if (stopped_)
        return 0;
    const std::size_t count = inner_.Read(buffer);
    bytesRead_ += count;
    if (report_ && report_(bytesRead_) == JobControl::Stop)
        stopped_ = true;
    return count;
}

}  // namespace kasumida
