#pragma once

// The X key symbols that tests type through FakeKeySource, under their X names: the codes the
// desktop source reports for these keys. Latin-1 symbols are their code points (the lower case
// letter for a letter key); the others are in the X protocol's 0xff00 block.
namespace XKeySymbol {

constexpr unsigned int space = 0x20;
constexpr unsigned int a = 0x61;
constexpr unsigned int b = 0x62;
constexpr unsigned int c = 0x63;
constexpr unsigned int d = 0x64;
constexpr unsigned int e = 0x65;
constexpr unsigned int q = 0x71;
constexpr unsigned int s = 0x73;
constexpr unsigned int w = 0x77;
constexpr unsigned int x = 0x78;
constexpr unsigned int eacute = 0xe9;
constexpr unsigned int Linefeed = 0xff0a;
constexpr unsigned int Return = 0xff0d;
constexpr unsigned int Escape = 0xff1b;
constexpr unsigned int Left = 0xff51;
constexpr unsigned int Up = 0xff52;
constexpr unsigned int Right = 0xff53;
constexpr unsigned int Down = 0xff54;
constexpr unsigned int KP_Add = 0xffab;
constexpr unsigned int F1 = 0xffbe;

} // namespace XKeySymbol
