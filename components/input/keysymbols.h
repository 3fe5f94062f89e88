#pragma once

#include <Qt>

#include <vector>

// X key symbols, the codes GlobalKeyboard's signals carry, and the Qt::Key values they stand for.
// Only numbers: no X library is involved, so every platform and every test can use them.
//
// Printable Latin-1 symbols are their own code points, with lower case letters standing for the
// key of their capital (Qt names keys by the upper case); F1 to F35 are consecutive on both sides.
// Every other symbol that has a key is a row of specialRows().
namespace KeySymbols {

struct Row
{
    unsigned int symbol;
    int key;
};

// The symbols outside Latin-1 and F1..F35 with their keys. Where several symbols give one key, the
// first of them stands for the key in fromQtKey().
const std::vector<Row> &specialRows();

// The Qt::Key value of a symbol; 0 when it has none.
int toQtKey(unsigned int symbol);

// The level-0 symbol that stands for a Qt::Key value (the unshifted one: 0x61 for Qt::Key_A);
// 0 when there is none.
unsigned int fromQtKey(int key);

// The modifier a Qt::Key value holds down (Meta for the Super keys, Alt for AltGr); none for
// other keys.
Qt::KeyboardModifier modifierOf(int key);

} // namespace KeySymbols
