// bwcc.dll: the controls library of the dialogs, loaded by the program at start.
#include "platform/bwcc/bwcc.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <type_traits>

#include "platform/bwcc/look.h"
#include "platform/bwcc/shade.h"

namespace kl::bwcc {
namespace {

// Style values of a "BorStatic" control; CreateStatic treats an unknown value as left.
enum StaticAlignment : uint32_t { kLeft = 0, kCentre = 1, kRight = 2 };

QWidget* CreateButton(uint32_t style, int id, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // An id without a glyph gives a null icon, and the button then shows its text alone.
  const QIcon glyph = ButtonGlyph(id);
  if (!glyph.isNull()) button->setIcon(glyph);
  // Style 1 marks the default button, the one that Enter presses in a dialog.
  button->setDefault(style == 1);
  return button;
}

QWidget* CreateStatic(uint32_t style, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this QLabel guesses the format and could take a text with tags for rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (style == kCentre) horizontal = Qt::AlignHCenter;
  if (style == kRight) horizontal = Qt::AlignRight;
  label->setAlignment(horizontal | Qt::AlignTop);
  return label;
}

QWidget* CreateShade(uint32_t style, QWidget* parent) {
  auto* shade = new Shade(style, parent);
  // Shades lie beneath the controls they frame, whatever their place in the template.
  shade->lower();
  return shade;
}

QWidget* Create(const QString& cls, uint32_t style, int id, const QString& text, QWidget* parent) {
  // Class names are compared without regard to case, so "BORBTN" finds the button too.
  const auto is = [&cls](const char* name) { return cls.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
  if (is("BorBtn")) return CreateButton(style, id, text, parent);
  if (is("BorCheck")) return new QCheckBox(text, parent);
  if (is("BorRadio")) return new QRadioButton(text, parent);
  if (is("BorStatic")) return CreateStatic(style, text, parent);
  if (is("BorShade")) return CreateShade(style, parent);
  // An unknown class yields null, which the caller has to expect.
  return nullptr;
}

}  // namespace
}  // namespace kl::bwcc

extern "C" {

// C linkage and default visibility keep the plain name exported, so it can be looked up in the
// loaded library.
__attribute__((visibility("default"))) void BWCCPolishDialog(QWidget* dialog) {
  if (!dialog) return;
  dialog->setPalette(kl::bwcc::FacePalette());
  dialog->setBackgroundRole(QPalette::Window);
  // A child widget does not paint its own background by default; this makes the palette's face
  // colour show.
  dialog->setAutoFillBackground(true);
}

__attribute__((visibility("default"))) QWidget* BWCCCreateControl(const char* className, uint32_t style, int id,
                                                                  const char* text, QWidget* parent) {
  if (!className) return nullptr;
  // A null text counts as empty. With a parent given, Qt deletes the control together with it.
  return kl::bwcc::Create(QString::fromUtf8(className), style, id, QString::fromUtf8(text ? text : ""), parent);
}

}  // extern "C"

// Callers reach these functions through pointers of the header's types. A changed signature then
// stops the build here instead of failing in a call.
static_assert(std::is_same_v<decltype(&BWCCPolishDialog), BwccPolishDialogFn>);
static_assert(std::is_same_v<decltype(&BWCCCreateControl), BwccCreateControlFn>);
