// The decision log of a save: one CSV line per frame of the range, in frame
// order, with the filter's records of that frame.
//
//   frame        edit frame (from 0)
//   keep         1 written, 0 dropped
//   save_index   frame - first frame of the range
//   mse          MSE of the pair (frame, frame + 1), full luma range = 1
//   mse_db       the same in dB, as the track bars MSE同 / MSE異 give it
//   ssim         smallest block SSIM of the same pair
//   mse_mark, ssim_mark, motion_mark   the judgement display's marks of the pair
//   change       1 = frame + 1 is a new picture, 0 = it repeats this frame
//   group_drop   1 = the group's analysis dropped this frame
//   panic        1 = dropped by the fallback for a group without a repeat
//   user_mark    1 = the user's drop mark
//   rate         frames per second of the frame as written (23.976 film,
//                29.970 video with --vfr); empty for a frame not written
//   match        where the picture "自動" made of the frame took its other
//                field: c (the frame itself), p (the frame before), n (the
//                frame after), or rebuilt (it still combed and its combed
//                areas were rebuilt from the kept field); only while the
//                filter uses "自動" (pre_deinterlace on)
// A field is empty where the filter has no record.  mse and ssim carry every
// digit, so that they read back as the very values the filter compared.
#pragma once

#include <string>

#include "host/editor_host.h"
#include "media/output_file.h"

constexpr char DECISION_LOG_HEADER[] =
    "frame,keep,save_index,mse,mse_db,ssim,mse_mark,ssim_mark,motion_mark,change,group_drop,panic,user_mark,rate\n";

constexpr char DECISION_LOG_MATCH_COLUMN[] = ",match";

class DecisionLog {
public:
    // Starts the file (written under a temporary name until finish()), with
    // the match column when `with_match`; the filter's save began `lead_in`
    // frames before the range (its save index of a frame is the range's plus
    // that).  Throws MediaError.
    DecisionLog(const std::string& path, bool with_match, int lead_in = 0);
    // Appends the line of `frame`, reading the filter's records now.
    void add(int frame, bool keep, int range_index, const EditorHost& host, const std::string& rate = {});
    // Completes the file.  Throws MediaError.
    void finish();

private:
    void flush();

    OutputFile file_;
    std::string buffer_;
    bool with_match_;
    int lead_in_;
};
