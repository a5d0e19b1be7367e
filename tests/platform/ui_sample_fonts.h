// What GDI makes of the faces our dialog templates name, for the sample window's --fonts.
#pragma once

namespace veskor::ui {

// Prints, for each face, the face GDI gives for it and whether that has the glyphs of a Chinese
// text; 0 when every one has them.
int ReportFonts();

}  // namespace veskor::ui
