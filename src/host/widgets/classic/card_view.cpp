/*
 * Turns the nodes of a card into Qt widgets. CardView::show_card makes a fresh body widget and
 * hands the card to add_children, which asks make_card_node for a widget per node; rows and
 * columns call add_children again, so the recursion follows the nesting of the card. Widgets are
 * owned through their Qt parent, so deleting the body deletes what was drawn in it. Labels get
 * their colour when built, while Sparkline and BossBody ask the context at each paint, so a
 * repaint shows them in a new theme but labels need a redraw of the card. The context is held by
 * reference and must outlive the widgets.
 */
#include "host/widgets/classic/card_view.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/widgets/classic/classic_images.h"

namespace ryx::host {

using classic::CardNode;

// mono wins over semibold: the fixed font returns before the weight is set. Sizes are in points,
// not pixels.
QFont classic_font(bool semibold, int size, bool mono) {
  if (mono) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(size);
    return f;
  }
  // "Bahnschrift" is the program's face; where it is missing Qt falls back to the default sans.
  QFont f(QString::fromLatin1(classic::TK_FONT));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(size);
  if (semibold) f.setWeight(QFont::DemiBold);
  return f;
}

namespace {

// A colour written in the style beats its tone; the tone is looked up under the theme in force.
QColor colour_of(ClassicContext& ctx, const classic::TextStyle& s) {
  if (s.colour) return QColor(QString::fromStdString(*s.colour));
  return ctx.colour(s.tone);
}

class Sparkline : public QWidget {
 public:
  // Takes its own copy of the values, so the node may go away after building.
  Sparkline(ClassicContext& ctx, std::vector<double> values, int w, int h, QWidget* parent)
      : QWidget(parent), ctx_(ctx), values_(std::move(values)) {
    setFixedSize(w, h);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), ctx_.colour(classic::Tone::input));
    p.setPen(QPen(ctx_.colour(classic::Tone::border), 1));
    p.drawRect(0, 0, w - 1, h - 1);
    // One value makes no line, and n - 1 below would divide by zero. The empty frame stays.
    if (values_.size() < 2) return;
    double lo = values_[0], hi = values_[0];
    for (double v : values_) lo = std::min(lo, v), hi = std::max(hi, v);
    // A flat series would divide by zero; with a range of 1 its points all lie on the bottom edge,
    // at h - 3.
    const double range = hi - lo == 0 ? 1 : hi - lo;
    QPolygonF line;
    const double n = static_cast<double>(values_.size());
    // Points keep 3 px clear of the edges, and y is flipped because Qt counts downwards. In a 100
    // x 30 widget the values 10, 20, 15 land at (3, 27), (50, 3) and (97, 15).
    for (size_t i = 0; i < values_.size(); ++i)
      line << QPointF(3 + (w - 6) * static_cast<double>(i) / (n - 1),
                      h - 3 - (h - 6) * (values_[i] - lo) / range);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ctx_.colour(classic::Tone::accent), 2));
    p.drawPolyline(line);
  }

 private:
  ClassicContext& ctx_;
  std::vector<double> values_;
};

class BossBody : public QWidget {
 public:
  BossBody(ClassicContext& ctx, std::vector<classic::BodyPart> parts, QWidget* parent)
      : QWidget(parent), ctx_(ctx), parts_(std::move(parts)) {
    // Part coordinates are pixels of this fixed area; nothing scales them, so a part beyond 210 x
    // 292 is cut off.
    setFixedSize(210, 292);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ctx_.colour(classic::Tone::bg));
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in list order, so a later part covers an earlier one where they overlap.
    for (const auto& part : parts_) {
      // Parts hold edges but QRectF wants a size: left 20 and right 80 give a width of 60.
      const QRectF box(part.left, part.top, part.right - part.left, part.bottom - part.top);
      p.setPen(QPen(ctx_.colour(classic::Tone::accent), 2));
      p.setBrush(QColor(QString::fromStdString(part.fill)));
      if (part.oval)
        p.drawEllipse(box);
      else
        p.drawRect(box);
      const QPointF c = box.center();
      p.setPen(QColor(QString::fromStdString(part.text)));
      p.setFont(classic_font(true, 12));
      // Both texts sit in boxes 120 px wide around the part's centre, so they may reach past a
      // narrow part. For a centre at y = 100 the first box spans 82 to 106 and the label's below
      // spans 100 to 116.
      p.drawText(QRectF(c.x() - 60, c.y() - 6 - 12, 120, 24), Qt::AlignCenter,
                 QString::fromStdString(part.hp_text));
      p.setFont(classic_font(false, 7));
      p.drawText(QRectF(c.x() - 60, c.y() + 8 - 8, 120, 16), Qt::AlignCenter,
                 QString::fromStdString(part.label));
    }
  }

 private:
  ClassicContext& ctx_;
  std::vector<classic::BodyPart> parts_;
};

QLabel* text_label(ClassicContext& ctx, const QString& s, const classic::TextStyle& style, QWidget* parent) {
  auto* l = new QLabel(s, parent);
  l->setFont(classic_font(style.semibold, style.size, style.mono));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, colour_of(ctx, style));
  l->setPalette(pal);
  // The colour is set here besides the palette because a style sheet from a parent or the
  // application would override the palette; the label's own sheet outranks both. name() gives
  // #rrggbb, so any alpha is lost.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour_of(ctx, style).name()));
  if (style.wrap_px > 0) {
    l->setWordWrap(true);
    l->setMaximumWidth(style.wrap_px);
  }
  // Comes after the font is set, since it measures that font: a zero 7 px wide and 10 characters
  // give 70 px. A fixed width also replaces the maximum set for wrapping.
  if (style.width_chars > 0)
    l->setFixedWidth(QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('0')) * style.width_chars);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  return l;
}

// parent must be the widget that layout belongs to. A node without a widget is skipped; expand
// gives its widget a share of the spare room.
void add_children(ClassicContext& ctx, QBoxLayout* layout, const classic::CardNodes& nodes, QWidget* parent) {
  for (const auto& child : nodes) {
    QWidget* w = make_card_node(ctx, child, parent);
    if (!w) continue;
    layout->addWidget(w, child.expand ? 1 : 0);
  }
}

}  // namespace

// The caller gets a widget owned by parent, or nullptr for a kind the switch doesn't know, so
// check the result before using it.
QWidget* make_card_node(ClassicContext& ctx, const CardNode& node, QWidget* parent) {
  switch (node.kind) {
    case CardNode::Kind::text:
      return text_label(ctx, QString::fromStdString(node.text), node.style, parent);
    case CardNode::Kind::section: {
      classic::TextStyle s;
      s.semibold = true;
      s.size = 11;
      s.tone = classic::Tone::accent;
      QLabel* l = text_label(ctx, QString::fromStdString(node.text), s, parent);
      l->setContentsMargins(0, 10, 0, 2);
      return l;
    }
    case CardNode::Kind::image: {
      auto* l = new QLabel(parent);
      l->setFixedSize(node.width, node.height);
      l->setAlignment(Qt::AlignCenter);
      // The label is the owner of the request: if the card is replaced before the download ends,
      // the image is dropped. The size is fixed beforehand, so the layout doesn't jump when the
      // image comes.
      ctx.images.load(node.url, QSize(node.width, node.height), l);
      return l;
    }
    case CardNode::Kind::button: {
      auto* b = new QPushButton(QString::fromStdString(node.text), parent);
      if (node.accent_button) b->setProperty("accent", true);
      // Copied, because the click can come long after the node is gone. The action goes straight
      // to the engine port rather than through ctx.post, so it doesn't need the model to be bound.
      auto action = node.on_click;
      ClassicContext* c = &ctx;
      QObject::connect(b, &QPushButton::clicked, b, [c, action] {
        if (action) (void)c->engine.post(action);
      });
      return b;
    }
    case CardNode::Kind::row:
    case CardNode::Kind::column: {
      auto* w = new QWidget(parent);
      // The casts give both branches one type; the two layout classes don't convert to each other.
      QBoxLayout* layout = node.kind == CardNode::Kind::row ? static_cast<QBoxLayout*>(new QHBoxLayout(w))
                                                            : static_cast<QBoxLayout*>(new QVBoxLayout(w));
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(node.kind == CardNode::Kind::row ? 6 : 1);
      add_children(ctx, layout, node.children, w);
      // Takes the spare width so the children stay packed at the left. Its factor of 0 yields to a
      // child with expand, whose factor is 1.
      if (node.kind == CardNode::Kind::row) layout->addStretch(0);
      layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
      return w;
    }
    case CardNode::Kind::pen_blocks: {
      auto* w = new QWidget(parent);
      auto* layout = new QHBoxLayout(w);
      layout->setContentsMargins(0, 2, 0, 2);
      layout->setSpacing(3);
      for (const auto& cell : node.pen.cells) {
        auto* l = new QLabel(QString::number(cell.cls), w);
        l->setAlignment(Qt::AlignCenter);
        l->setFixedSize(34, 22);
        l->setFont(classic_font(true, 10));
        l->setStyleSheet(
            QStringLiteral("background: %1; color: %2;")
                .arg(QString::fromStdString(cell.background), QString::fromStdString(cell.text)));
        layout->addWidget(l);
      }
      layout->addStretch(1);
      return w;
    }
    case CardNode::Kind::sparkline:
      return new Sparkline(ctx, node.values, node.width, node.height, parent);
    case CardNode::Kind::boss_body:
      return new BossBody(ctx, node.parts, parent);
    case CardNode::Kind::separator: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::HLine);
      return f;
    }
    case CardNode::Kind::spacer: {
      auto* w = new QWidget(parent);
      w->setFixedSize(node.width, node.height);
      return w;
    }
  }
  return nullptr;
}

CardView::CardView(ClassicContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

void CardView::show_card(const classic::Card& card) {
  // deleteLater keeps the old body alive until control is back in the event loop, so a redraw
  // begun in a handler of one of its widgets doesn't destroy that widget under it. Until then
  // hide() takes it out of sight and out of the layout's reckoning.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  add_children(ctx_, layout, card, body_);
  layout->addStretch(1);
  layout_->addWidget(body_);
  // Runs last, since a callback that walks the body's children needs them all in place.
  if (after_draw) after_draw(body_);
}

// Empty before the first card. Labels without text, such as images, are left out, but a button
// counts even with an empty text.
QStringList CardView::texts() const {
  QStringList out;
  if (!body_) return out;
  for (QWidget* w : body_->findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) out << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
  }
  return out;
}

}  // namespace ryx::host
