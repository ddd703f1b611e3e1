#include "chart_view.h"

#include <QMenu>
#include <QPainter>
#include <QPaintEvent>

ChartView::ChartView(ChartHost& host, QWidget* parent)
    : QWidget(parent), host_(host), menu_(new QMenu(this)) {
  setObjectName("PaintBox2");
}

ChartView::~ChartView() = default;

void ChartView::FollowLive() { update(); }
void ChartView::RepaintWhole() { update(); }
void ChartView::CancelSelection() {}
void ChartView::BitBtn2Click() {}
void ChartView::BitBtn3Click() {}
void ChartView::BitBtn4Click() {}
void ChartView::BitBtn5Click() {}
void ChartView::BitBtn6Click() {}
void ChartView::BitBtn7Click() {}
void ChartView::SpeedButton1Click(bool) {}
QMenu* ChartView::PopupMenu1() const { return menu_; }

void ChartView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Qt::white);
}
