/*
 * Builds the main classic window from top to bottom: header with the theme button, tabs,
 * separator, status line. Text that changes comes from the model through mirror(), and user
 * actions go back as posts to the engine thread, so no handler here touches the model directly.
 * The constructor doesn't show the window, and closing it is left to the model.
 */
#include "host/widgets/classic/classic_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/tabs.h"

namespace ryx::host {

ClassicWindow::ClassicWindow(ClassicContext& ctx) : ctx_(ctx) {
  // Needs a bound model: ctx.model is dereferenced here without a check, so the window can't be
  // built before it is set.
  RyxHelperApp& app = ctx.model->app;
  setObjectName(QStringLiteral("classic_window"));
  setWindowTitle(QString::fromStdString(std::string(APP_NAME) + " v" + app.app_version));
  resize(970, 640);
  setMinimumSize(860, 580);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header: title and subtitle at the left, the theme button at the right.
  auto* header = new QWidget(this);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(16, 12, 16, 4);
  auto* title = new QLabel(QStringLiteral("RYX HELPER"), header);
  title->setObjectName(QString::fromLatin1(CLASSIC_TITLE_NAME));
  title->setFont(classic_font(true, 18));
  auto* subtitle = new QLabel(QStringLiteral("// FREE RYX COMPANION"), header);
  subtitle->setObjectName(QString::fromLatin1(CLASSIC_SUBTITLE_NAME));
  subtitle->setFont(classic_font(false, 9));
  hl->addWidget(title);
  hl->addSpacing(12);
  hl->addWidget(subtitle, 0, Qt::AlignBottom);
  hl->addStretch(1);
  theme_button_ = new QPushButton(header);
  theme_button_->setObjectName(QString::fromLatin1(CLASSIC_THEME_BUTTON_NAME));
  // Twelve characters wide, as the other classic buttons count their widths.
  theme_button_->setMinimumWidth(QFontMetrics(theme_button_->font()).horizontalAdvance(QLatin1Char('0')) *
                                 12);
  mirror(theme_button_, ctx.model->theme.theme_button_var,
         [b = theme_button_](const std::string& s) { b->setText(QString::fromStdString(s)); });
  // ctx is captured by reference, which outlasts the constructor because it names the caller's
  // context object. The click doesn't set the button's text; that follows theme_button_var through
  // the mirror above.
  connect(theme_button_, &QPushButton::clicked, this,
          [&ctx] { ctx.post([](classic::ClassicApp& m) { m.theme.cycle_theme(); }); });
  hl->addWidget(theme_button_);
  layout->addWidget(header);

  // The tabs fill the rest.
  auto* tab_box = new QWidget(this);
  auto* tl = new QVBoxLayout(tab_box);
  tl->setContentsMargins(12, 4, 12, 12);
  tabs_ = new QTabWidget(tab_box);
  tabs_->setObjectName(QString::fromLatin1(CLASSIC_TABS_NAME));
  // The order must match CLASSIC_TAB_TEXTS, as one index picks both: i = 2 pairs make_market_tab
  // with the MARKET text. A maker added here without a text would read past the end of that array.
  QWidget* (*const makers[])(ClassicContext&) = {make_home_tab,   make_optics_tab,  make_market_tab,
                                                 make_maps_tab,   make_bosses_tab,  make_ammo_tab,
                                                 make_quests_tab, make_hideout_tab, make_settings_tab};
  for (size_t i = 0; i < std::size(makers); ++i)
    tabs_->addTab(makers[i](ctx), QString::fromUtf8(CLASSIC_TAB_TEXTS[i]));
  tl->addWidget(tabs_);
  // The stretch of 1 gives the tabs the spare height; the header and status line keep their own.
  layout->addWidget(tab_box, 1);

  // Status bar along the bottom, under a separator.
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  layout->addWidget(line);
  status_ = new QLabel(this);
  status_->setObjectName(QString::fromLatin1(CLASSIC_STATUS_NAME));
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setContentsMargins(12, 6, 12, 6);
  layout->addWidget(status_);
  mirror(status_, app.status_var,
         [this](const std::string& s) { status_->setText(QString::fromStdString(s)); });
}

void ClassicWindow::closeEvent(QCloseEvent* event) {
  // The model hides the window (to the tray) or ends the program; the window waits for its word.
  event->ignore();
  // post fails when no model is bound or the engine doesn't take the action. The window then hides
  // itself, as otherwise the ignored event would leave the close button without effect.
  if (!ctx_.post([](classic::ClassicApp& m) { m.window.hide_window(); })) hide();
}

}  // namespace ryx::host
