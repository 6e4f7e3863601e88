#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_market_tab(ClassicContext&) { return new QLabel(QStringLiteral("market")); }

}  // namespace ryx::host
