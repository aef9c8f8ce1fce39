// The files of a run read on several threads, their output written as a
// serial run writes it: the same bytes on standard output and standard
// error, in the same order, the same exit status.
//
// The driver hands over, in the run's order, the messages it says and the
// files to read. Ordinary files go to workers, each of which keeps what its
// file writes (see output_capture) until the file's turn comes; the file
// whose turn it is writes straight through. The thread that hands them
// over writes them in order, and reads itself what must be read alone
// (standard input, a pipe) when its turn comes. What waits to be written is
// bounded in bytes: a worker that would pass the bound waits for its turn.
//
// Once standard output has failed, a serial run reads no more files and
// says nothing of later arguments; what the workers did beyond that point
// is thrown away, so that the run says exactly what a serial one says.
//
// Memory that runs short costs threads, never output: a file whose memory
// ran out ahead of its turn is read again in it, by fewer threads, and only
// what runs out when the file is read alone is said (by its handler, as a
// serial run says it).
#pragma once

#include "driver.h"

#include <cstddef>
#include <memory>
#include <string_view>

struct job_window {
    // `jobs` is the number of threads that may read files (1: none but the
    // caller's, which reads each file as it is handed over). `run` counts
    // the outcomes as the files are written, to `to`; every handler scans
    // with `kernel`. Throws bad_alloc when not even a window of one job can
    // be had.
    job_window(const file_handler& handler, const program_info& program, unsigned jobs, run_outcome& run,
               scan_kernel kernel, output_buffer& to = standard_output);
    job_window(const job_window&) = delete;
    job_window& operator=(const job_window&) = delete;
    ~job_window(); // waits for the workers

    struct state;
    std::unique_ptr<state> s;
};

// "PROGRAM: SUBJECT: WHAT" on standard error in its turn, said of the
// argument numbered `argument`, which thereby yielded no file.
void add_message(job_window& w, std::size_t argument, std::string_view subject, std::string_view what);

// A file to read, found by the argument numbered `argument`; `name` is
// copied.
void add_file(job_window& w, std::size_t argument, const input_file& file);

// For the thread that hands the items over, when memory it needed could not
// be had: fewer threads read ahead from then on, and what the window holds
// ahead of its turn is let go (to be read again in it).
void make_room(job_window& w);

// True once standard output has failed: nothing more will be read, so the
// caller may stop looking for files.
bool window_stopped(const job_window& w);

// Writes everything still waiting, in order.
void drain_window(job_window& w);

// The threads the run may use when -j is not given: the processors this
// process may run on.
unsigned default_jobs();

// The threads of `jobs` that fit in the address space left, when it is
// bounded, with half of it kept for a file read alone; the threads' stacks
// and the allocator's pools are then bounded to fit too. At least 1.
unsigned jobs_within_memory(unsigned jobs);
