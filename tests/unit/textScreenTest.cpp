// The emulated text screen's cells: a program's stores land in their cell, and a store past the
// screen's geometry changes none.
#include <gtest/gtest.h>

#include "platform/textScreen.h"

namespace {

TEST(TextScreen, StoresLandInTheirCellAndNowhereElse) {
    TextScreen screen(40, 25);
    struct Store {
        int row;
        int column;
        bool shown;
    };
    for (const Store& store : {Store{0, 0, true}, Store{24, 39, true}, Store{3, 17, true}, Store{25, 0, false},
                               Store{0, 40, false}, Store{-1, 5, false}, Store{255, 255, false}}) {
        SCOPED_TRACE(std::to_string(store.row) + "," + std::to_string(store.column));
        screen.setGeometry(40, 25);
        screen.store(store.row, store.column, 'Q', 0x1E);
        int changed = 0;
        for (int row = 0; row < screen.rows(); ++row) {
            for (int column = 0; column < screen.columns(); ++column) changed += screen.cell(row, column) != 0x0720;
        }
        EXPECT_EQ(changed, store.shown ? 1 : 0);
        if (store.shown) {
            EXPECT_EQ(screen.cell(store.row, store.column), 0x1E00 | 'Q');
        }
    }
}

}  // namespace
