// Powers and cube roots of positive numbers for the colour conversions, computed here rather
// than by the C maths library: the program then needs no libm, one shared library less to load
// on every start. Accurate to a few units in the last place, far finer than the 8-bit channels
// they end up in.
#pragma once

namespace term::luvmath {

// ln(x) for finite x > 0.
double Log(double x);

// e^x for |x| < 700.
double Exp(double x);

// x^y for finite x > 0.
double Pow(double x, double y);

// The real cube root of x >= 0.
double Cbrt(double x);

}  // namespace term::luvmath
