#pragma once

namespace kasumida {

// What a progress callback tells the running job.
enum class JobControl { Continue, Stop };

// How a job that was not failed ended.
enum class JobOutcome { Completed, Stopped };

}  // namespace kasumida
