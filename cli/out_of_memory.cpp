/*
 * Keeps the input and picture size of the latest session behind one mutex, so any thread may note
 * them while out_of_memory_message reads them as one consistent set. The input is shown as a
 * prefix only while one is noted.
 */
#include "cli/out_of_memory.h"

#include <mutex>

namespace {

std::mutex noted_mutex;
std::string noted_input;
int noted_width = 0, noted_height = 0;

}  // namespace

void note_run_pictures(const std::string& input, int width, int height) {
    const std::lock_guard<std::mutex> lock(noted_mutex);
    noted_input = input;
    noted_width = width;
    noted_height = height;
}

void forget_run_pictures() { note_run_pictures("", 0, 0); }

std::string out_of_memory_message(const MemoryLimits& limits) {
    const std::lock_guard<std::mutex> lock(noted_mutex);
    const std::string input = noted_input.empty() ? "" : noted_input + ": ";
    return input + "out of memory " + pictures_and_limits_text(noted_width, noted_height, limits);
}
