#include "host/widgets/classic/classic_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/tabs.h"

namespace ryx::host {

ClassicWindow::ClassicWindow(ClassicContext& ctx) : ctx_(ctx) {
  RyxHelperApp& app = ctx.model->app;
  setWindowTitle(QString::fromStdString(std::string(APP_NAME) + " v" + app.app_version));
  resize(970, 640);
  setMinimumSize(860, 580);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  QWidget* (*const makers[])(ClassicContext&) = {make_home_tab,   make_optics_tab,  make_market_tab,
                                                 make_maps_tab,   make_bosses_tab,  make_ammo_tab,
                                                 make_quests_tab, make_hideout_tab, make_settings_tab};
  for (size_t i = 0; i < std::size(makers); ++i)
    tabs_->addTab(makers[i](ctx), QString::fromUtf8(CLASSIC_TAB_TEXTS[i]));
  layout->addWidget(tabs_, 1);
  status_ = new QLabel(this);
  layout->addWidget(status_);
  mirror(status_, app.status_var,
         [this](const std::string& s) { status_->setText(QString::fromStdString(s)); });
}

void ClassicWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}

}  // namespace ryx::host
