// The filter texts of the page's file dialogs, exactly as the page has
// always offered them ("|"-separated description and pattern pairs). The
// spaces around some patterns are part of the text; the file dialog trims them.
#pragma once

namespace page_filters {

// Every Open dialog of the page: videos, pictures and sounds alike.
inline constexpr const char* kOpen =
    "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|MP4 (*.mp4) | *.mp4|3GP (*.3gp) | *.3gp|"
    "mpg (*.mpg) | *.mpg;*.mpeg|avi (*.avi) | *.avi|wmv (*.wmv)| *.wmv|asf (*.asf) | *.asf |"
    "JPEG (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp|Gif (*.gif)|*.gif||";

// The save dialog of Start Merge.
inline constexpr const char* kSave =
    "AVI Files (*.avi)|*.avi|Mpeg files (*.mpg)|*.mpg|Windows Media files (*.wmv)|*.wmv|"
    "Quick Time Files (*.mov)|*.mov|";

}  // namespace page_filters
