#pragma once

#include "Widget/BasicPushButton.h"

// A checkable preset of the cruise editor; its badge shows the preset's place in the path.
class CruiseEditPresetCardWidget : public BasicPushButton {
    Q_OBJECT
public:
    CruiseEditPresetCardWidget(int presetId, const QString &name, QWidget *parent = nullptr);

    void setOrder(int order);
    int order() const { return m_order; }
    int getPresetId() const { return m_presetId; }
    QString presetName() const { return m_name; }

    void paintBackground() override;
    void paintText() override;

private:
    int m_presetId = 0;
    int m_order = 0;
    QString m_name;
};
