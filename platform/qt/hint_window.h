#pragma once
// The hint window: a light yellow popup with a thin border above the counter window, shown
// without taking the focus.
#include <QLabel>
#include <QWidget>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace kl {

class HintWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBorder = 1;

  HintWindow(Rect rect, std::string_view text, const QFont& font);

  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  QLabel* Label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  std::string text_;
};

// "\r" ends a line in the program's texts.
QString LinesOf(std::string_view text);

}  // namespace kl
