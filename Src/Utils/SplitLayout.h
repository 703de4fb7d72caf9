#pragma once

// Where pane index of a wall of count panes sits in the wall's grid. The live wall and the tour-pane picker place
// their panes by this one rule, so pane i of either is pane i of the other.
class SplitLayout {
public:
    struct Cell {
        int row = 0;
        int column = 0;
        int rowSpan = 1;
        int columnSpan = 1;
        bool operator==(const Cell &o) const {
            return row == o.row && column == o.column && rowSpan == o.rowSpan && columnSpan == o.columnSpan;
        }
    };
    // 8 panes: pane 0 over the top-left 3 by 3 cells of a 4 by 4 grid, panes 1 to 3 down column 3, panes 4 to 7
    // along row 3 from right to left. Any other count: a square of side floor(sqrt(count)), filled row by row.
    static Cell cell(int index, int count);
};
