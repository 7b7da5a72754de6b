#include "platform/qt/font_map.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/text_limits.h"

namespace kl {
namespace {

// The old "System" font had a cell of 16 pixels; it stands for "no height given".
constexpr int kDefaultCell = 16;
// Logical font heights are pixels of a 96 dots-per-inch screen.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr uint8_t kFixedPitch = 1;
constexpr uint8_t kVariablePitch = 2;

struct FaceRule {
  const char* oldName;
  QStringList candidates;
  QFont::StyleHint hint;
  bool bold;  // the face is bold when no weight is given
};

const FaceRule* RuleFor(const QString& face) {
  static const FaceRule kRules[] = {
      {"System", {"DejaVu Sans", "Liberation Sans", "FreeSans"}, QFont::SansSerif, true},
      {"MS Sans Serif", {"DejaVu Sans", "Liberation Sans", "FreeSans"}, QFont::SansSerif, false},
      {"ms line draw", {"DejaVu Sans Mono", "Liberation Mono", "FreeMono"}, QFont::Monospace, false},
  };
  for (const FaceRule& rule : kRules) {
    if (face.compare(QLatin1String(rule.oldName), Qt::CaseInsensitive) == 0) return &rule;
  }
  return nullptr;
}

// The candidates are family names, so the installed families are looked through without
// resolving aliases, which asks fontconfig's substitution rules each time. A family made by
// several foundries is listed once for each, as "name [foundry]".
QString InstalledFace(const FaceRule& rule) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& name : rule.candidates) {
    const bool found = std::any_of(installed.begin(), installed.end(), [&name](const QString& family) {
      return family.compare(name, Qt::CaseInsensitive) == 0 ||
             family.startsWith(name + QStringLiteral(" ["), Qt::CaseInsensitive);
    });
    if (found) return name;
  }
  return rule.candidates.front();
}

// A positive height is the cell (ascent + descent): the largest pixel size whose line is not
// higher than that.
int PixelSizeForCell(QFont font, int cell) {
  font.setPixelSize(100);
  const double per100 = QFontMetricsF(font).height();
  int size = std::max(1, static_cast<int>(std::lround(cell * 100.0 / per100)));
  for (;;) {
    font.setPixelSize(size);
    if (size == 1 || QFontMetrics(font).height() <= cell) return size;
    --size;
  }
}

void ApplyWidth(QFont& font, int width) {
  const QFontMetricsF metrics(font);
  const double average = metrics.averageCharWidth();
  if (average <= 0) return;
  font.setStretch(std::clamp(static_cast<int>(std::lround(width * 100.0 / average)), 1, 4000));
}

}  // namespace

QFont ToQFont(const LogFont& logFont) {
  const QString face = QString::fromStdString(logFont.faceName);
  const FaceRule* rule = RuleFor(face);
  QFont font(rule ? InstalledFace(*rule) : face);
  if (rule) font.setStyleHint(rule->hint);
  if (logFont.weight > 0) {
    font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(logFont.weight, 1, 1000)));
  } else {
    font.setWeight(rule && rule->bold ? QFont::Bold : QFont::Normal);
  }
  font.setItalic(logFont.italic != 0);
  font.setUnderline(logFont.underline != 0);
  font.setStrikeOut(logFont.strikeOut != 0);
  if (logFont.height < 0) {
    font.setPixelSize(-logFont.height);
  } else {
    font.setPixelSize(PixelSizeForCell(font, logFont.height > 0 ? logFont.height : kDefaultCell));
  }
  if (logFont.width != 0) ApplyWidth(font, std::abs(logFont.width));
  return font;
}

LogFont ToLogFont(const QFont& font, const LogFont& before) {
  LogFont chosen = before;
  const int pixels =
      font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(std::lround(font.pointSizeF() * kPixelsPerPoint));
  chosen.height = static_cast<int16_t>(-std::max(1, pixels));
  chosen.width = 0;
  chosen.weight = static_cast<int16_t>(font.weight());
  chosen.italic = font.italic() ? 1 : 0;
  chosen.underline = font.underline() ? 1 : 0;
  chosen.strikeOut = font.strikeOut() ? 1 : 0;
  chosen.pitchAndFamily = static_cast<uint8_t>((before.pitchAndFamily & 0xF0) |
                                               (QFontInfo(font).fixedPitch() ? kFixedPitch : kVariablePitch));
  std::string family = font.family().toStdString();
  CutBytes(family, kFaceNameMax);  // as the settings hold it
  chosen.faceName = family;
  return chosen;
}

QFont InPoints(const QFont& font) {
  if (font.pixelSize() <= 0) return font;
  QFont shown = font;
  shown.setPointSizeF(font.pixelSize() / kPixelsPerPoint);
  return shown;
}

Size MeasureLine(const QFont& font, std::string_view text) { return MeasureLine(QFontMetrics(font), text); }

Size MeasureLine(const QFontMetrics& metrics, std::string_view text) {
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return {metrics.horizontalAdvance(line), metrics.height()};
}

Size DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters / 26 + 1) / 2, metrics.height()};
}

}  // namespace kl
