#pragma once

#include <QWidget>

class ObjectBase;
class QAbstractButton;
class QLabel;
class ValuePlot;

// Shows one value object and lets a person work it the way a host would.
//
// The editor is chosen from what the host can read of the object: a check box for bool, a spin
// box for numbers (bounded by Minimum/Maximum when present), a drop-down for a choice setting
// (StringList), a file picker or an editable drop-down for a SpecialType text, a line for texts
// and hex entry for byte arrays. Every edit is a host write (setMetaValue with Value) of exactly
// the bytes of the encoding. Outputs show their value, a Read button (a host read, which raises
// the component's request event) and, for numbers, a plot of recent values.
class ObjectEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ObjectEditor(ObjectBase &object, QWidget *parent = nullptr);

    ObjectBase &object() const { return m_object; }
    bool isWritable() const;
    bool isReadable() const;

    // Shows what the object holds, without raising any event.
    void refresh();
    // A host read: raises the request event, then shows the bytes.
    void read();
    // Writes the editor's current value as a host write; false when the text is not valid.
    bool send();

    QWidget *editor() const { return m_editor; }
    QAbstractButton *actionButton() const { return m_action; }
    ValuePlot *plot() const { return m_plot; }
    QLabel *valueLabel() const { return m_label; }

signals:
    void written(const QString &objectName, const QByteArray &bytes);
    void failed(const QString &message);

private:
    QByteArray meta(int code, bool *present = nullptr) const;
    QVariant editorValue(bool *ok) const;
    void show(const QByteArray &bytes, bool plot);
    void buildWritable();

    ObjectBase &m_object;
    QWidget *m_editor = nullptr;
    QLabel *m_label = nullptr;
    QAbstractButton *m_action = nullptr;
    ValuePlot *m_plot = nullptr;
    QString m_pickFilter;
    bool m_choice = false;
};
