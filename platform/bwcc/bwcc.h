#pragma once
// Entry points of the controls library bwcc.dll, bound by name after it is loaded.
// The library gives the dialogs their look: a light grey face, chiselled shades, and the
// OK, Abbrechen and Hilfe buttons with a check, a cross and a question mark.
#include <cstdint>

class QWidget;

// Kinds of a "BorShade" control, passed as its style.
enum BwccShadeKind : uint32_t {
  kBwccShadePanel = 0,           // raised grey panel
  kBwccShadeFrame = 1,           // recessed frame around a group of controls
  kBwccShadeHorizontalLine = 2,  // chiselled line
  kBwccShadeVerticalLine = 3,
};

extern "C" {
// Gives a dialog window (class "bordlg") the grey face and the look of the library.
using BwccPolishDialogFn = void (*)(QWidget* dialog);
// Creates a control of the class "BorBtn", "BorCheck", "BorRadio", "BorStatic" or "BorShade"
// as a child of parent; nullptr for any other class. Buttons are QPushButton, check boxes
// QCheckBox, radio buttons QRadioButton, static texts QLabel, shades QFrame (or subclasses).
// text is UTF-8. style: the shade kind for "BorShade", 1 for a default push button; for
// "BorStatic" the alignment of the old static styles (0 left, 1 centred, 2 right); else 0.
// Class names are compared without regard to case, as window classes are.
using BwccCreateControlFn = QWidget* (*)(const char* className, uint32_t style, int id, const char* text,
                                         QWidget* parent);
}
#define BWCC_POLISH_DIALOG_ENTRY "BWCCPolishDialog"
#define BWCC_CREATE_CONTROL_ENTRY "BWCCCreateControl"
