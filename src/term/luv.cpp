/*
 * Blends two hex colours by converting each from sRGB to linear light, then to XYZ, then to
 * L*u*v*, interpolating the three coordinates linearly and converting back with each channel
 * clamped.
 */
#include "term/luv.h"

#include <algorithm>
#include <cstdio>

#include "term/luv_math.h"
#include "term/style.h"

namespace term {

namespace {

struct Luv {
  double l, u, v;
};

constexpr double cube(double x) { return x * x * x; }

constexpr double kWhite[3] = {0.95047, 1.00000, 1.08883};  // D65

double toLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : luvmath::Pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * luvmath::Pow(c, 1.0 / 2.4) - 0.055;
}

void uvPrime(double x, double y, double z, double& u, double& v) {
  double d = x + 15 * y + 3 * z;
  // Black gives d of zero; its L is zero too, so its u and v still come out zero.
  if (d == 0) {
    u = v = 0;
    return;
  }
  u = 4 * x / d;
  v = 9 * y / d;
}

Luv toLuv(Rgb c) {
  double r = toLinear(c.r / 255.0), g = toLinear(c.g / 255.0), b = toLinear(c.b / 255.0);
  double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  double yr = y / kWhite[1];
  // Below (6/29)^3 the curve is linear; white, whose Y sums to about 1, gets an L near 100.
  double l = yr <= cube(6.0 / 29.0) ? cube(29.0 / 3.0) * yr : 116 * luvmath::Cbrt(yr) - 16;
  double u, v, un, vn;
  uvPrime(x, y, z, u, v);
  uvPrime(kWhite[0], kWhite[1], kWhite[2], un, vn);
  return {l, 13 * l * (u - un), 13 * l * (v - vn)};
}

Rgb fromLuv(Luv c) {
  // L at or below zero is black, which also keeps the divisions by 13 * l below from dividing by
  // zero.
  if (c.l <= 0) return {0, 0, 0};
  double un, vn;
  uvPrime(kWhite[0], kWhite[1], kWhite[2], un, vn);
  // The split at 8 matches the forward split, since (29/3)^3 times (6/29)^3 is 8.
  double y = c.l <= 8 ? kWhite[1] * c.l * cube(3.0 / 29.0) : kWhite[1] * cube((c.l + 16) / 116);
  double u = c.u / (13 * c.l) + un;
  double v = c.v / (13 * c.l) + vn;
  double x = y * 9 * u / (4 * v);
  double z = y * (12 - 3 * u - 20 * v) / (4 * v);
  double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  auto channel = [](double lin) {
    double s = std::clamp(fromLinear(lin), 0.0, 1.0);
    return static_cast<int>(s * 255.0 + 0.5);
  };
  return {channel(r), channel(g), channel(b)};
}

}  // namespace

std::string BlendLuv(std::string_view fromHex, std::string_view toHex, double t) {
  Luv a = toLuv(ParseHexColor(fromHex).value_or(Rgb{0, 0, 0}));
  Luv b = toLuv(ParseHexColor(toHex).value_or(Rgb{0, 0, 0}));
  // t is not clamped, so values outside 0..1 extrapolate; black to white at 0.5 gives an L of 50,
  // which comes back as about 119 per channel.
  Rgb c = fromLuv({a.l + t * (b.l - a.l), a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)});
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

}  // namespace term
