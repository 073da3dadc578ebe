/*
 * Builds a Theme by deriving every style from one plain base on the given renderer, so all of them
 * share its colour detection. The four badges share one foreground, bold and one cell of side
 * padding, and differ only in background.
 */
#include "term/theme.h"

namespace term {

Theme NewTheme(std::shared_ptr<Renderer> renderer) {
  const AdaptiveColor subtle{kSubtleLight, kSubtleDark};
  const Style base(renderer);
  const Style badge = base.Foreground("#0d1117").Bold().Padding(0, 1);

  Theme t;
  t.Title = base.Bold();
  t.Subtle = base.Foreground(subtle);
  t.Accent = base.Foreground("#58a6ff");
  t.Success = base.Foreground("#3fb950");
  t.Warn = base.Foreground("#d29922");
  t.Error = base.Foreground("#f85149");
  t.BadgeOK = badge.Background("#3fb950");
  t.BadgeWarn = badge.Background("#d29922");
  t.BadgeErr = badge.Background("#f85149");
  t.BadgeInfo = badge.Background("#58a6ff");
  t.Panel = base.Padding(0, 1).Border(RoundedBorder()).BorderForeground(subtle);
  t.Key = base.Foreground(subtle);
  t.Val = base.Bold();
  return t;
}

}  // namespace term
