/*
 * Writes the pair log in one go. It walks every recorded MSE, keeps only pairs that also have an
 * SSIM, and adds the motion mark and change flag where recorded. It builds the whole text in
 * memory, then writes and commits the file.
 */
#include "cli/command_measure_log.h"

#include <cstdio>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"
#include "media/output_file.h"

void write_measure_log(const std::string& path, int first) {
    OutputFile file(path);
    std::string text = MEASURE_LOG_HEADER;
    for (const auto& [pair, mse] : MetricCache.mse) {
        const auto ssim = MetricCache.ssim.find(pair);
        // A pair with an MSE but no SSIM is left out, not written with an empty field.
        if (ssim == MetricCache.ssim.end()) continue;
        // Motion marks are kept by save index, which counts from the save's start.
        const auto motion = DecisionCache.motion_marks.find(pair - first);
        const auto change = DecisionCache.change_flags.find(pair);
        // 128 bytes holds an int, two 17-digit doubles and the commas.
        char line[128];
        std::snprintf(line, sizeof line, "%d,%.17g,%.17g,", pair, mse, ssim->second);
        text += line;
        // A stored zero mark counts as no mark and leaves the field empty.
        if (motion != DecisionCache.motion_marks.end() && motion->second) text += motion->second;
        text += ',';
        if (change != DecisionCache.change_flags.end()) text += std::to_string(change->second);
        text += '\n';
    }
    file.write(text.data(), text.size());
    file.commit();
}
