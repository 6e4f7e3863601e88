#pragma once
// Draws a classic card (the engine's plain description of a panel) into a widget. Each show()
// clears the widget and lays the new card out from scratch; images arrive through the loader and
// button clicks run their action on the engine thread. GUI thread.
#include <QWidget>
#include <functional>

#include "classic/card.h"
#include "host/widgets/classic/classic_context.h"

class QVBoxLayout;

namespace ryx::host {

class CardView : public QWidget {
  Q_OBJECT
 public:
  CardView(ClassicContext& ctx, QWidget* parent = nullptr);
  void show_card(const classic::Card& card);
  // Runs after every redraw (a palette lets the new labels drag its window).
  std::function<void(QWidget* root)> after_draw;

  // Tests: the texts of the card's labels and buttons, depth first.
  QStringList texts() const;

 private:
  ClassicContext& ctx_;
  QVBoxLayout* layout_;
  QWidget* body_ = nullptr;
};

// One node as a widget (exposed for the tabs that draw a single node, such as the body outline).
QWidget* make_card_node(ClassicContext& ctx, const classic::CardNode& node, QWidget* parent);
QFont classic_font(bool semibold, int size, bool mono = false);

}  // namespace ryx::host
