#include "platform/qt/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kl {
namespace {

bool IsStyleWord(const char* source) {
  static const char* const kWords[] = {"Normal", "Bold",    "Demi Bold", "Black",       "Demi",       "Light",
                                       "Italic", "Oblique", "Thin",      "Extra Light", "Extra Bold", "Medium"};
  for (const char* word : kWords) {
    if (qstrcmp(source, word) == 0) return true;
  }
  return false;
}

// Style names stay as the font files give them: the font dialog lists them so, and with
// translated names it no longer finds the style of the font it starts from ("Fett" is not "Bold").
class GermanQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    if (qstrcmp(context, "QFontDatabase") == 0 && IsStyleWord(source)) return {};
    return QTranslator::translate(context, source, disambiguation, n);
  }
};

}  // namespace

void UseGermanQtTexts() {
  static QTranslator* translator = nullptr;
  if (translator || !QCoreApplication::instance()) return;
  translator = new GermanQtTexts(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace kl
