/*
 * Maps a pane index to its grid cell by arithmetic alone, without checking the index against the
 * count.
 */
#include "Utils/SplitLayout.h"

#include <QtGlobal>

#include <cmath>

SplitLayout::Cell SplitLayout::cell(int index, int count) {
    Cell c;
    if (count == 8) {
        if (index == 0) {
            c.rowSpan = 3;
            c.columnSpan = 3;
        } else if (index <= 3) {
            c.row = index - 1;
            c.column = 3;
        } else {
            c.row = 3;
            // Pane 4 gets column 3 and pane 7 column 0.
            c.column = 7 - index;
        }
        return c;
    }
    // The minimum of 1 keeps a count of 0 from dividing by zero below.
    const int side = qMax(1, int(std::sqrt(double(count))));
    c.row = index / side;
    c.column = index % side;
    return c;
}
