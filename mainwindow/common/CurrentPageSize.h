#pragma once

class QStackedWidget;

namespace vmq {

// A stack of pages asks for the room of the page in front only, not for that of the largest
// page it holds, so that the window may become as small again as it was once a wide page is left.
// Called once the stack holds its pages.
void SizeStackToCurrentPage(QStackedWidget* stack);

} // namespace vmq
