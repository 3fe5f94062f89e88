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
//
// An editor follows what the object holds, except while a person types into it: what they typed
// stays until they commit it (Return) or leave the field, which then shows the value held.
class ObjectEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ObjectEditor(ObjectBase &object, QWidget *parent = nullptr);

    ObjectBase &object() const { return m_object; }
    bool isWritable() const;
    bool isReadable() const;

    // Shows what the object holds, without raising any event: a value published or written,
    // which a number's plot takes as news.
    void refresh();
    // The same for a value that is no news (its instance was selected again): nothing is plotted.
    void showHeld();
    // Whether a person is typing into the editor: it has their focus and text not yet committed.
    bool isBeingEdited() const;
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
    void showCurrent(bool plot);
    void buildWritable();
    void watchTyping();
    void editingEnded();

    ObjectBase &m_object;
    QWidget *m_editor = nullptr;
    QLabel *m_label = nullptr;
    QAbstractButton *m_action = nullptr;
    ValuePlot *m_plot = nullptr;
    QString m_pickFilter;
    bool m_choice = false;
    // Text typed into the editor that is not yet written (nor replaced by a value shown).
    bool m_typed = false;
};
