#include "objecteditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMetaType>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "objectbase.h"
#include "valuedisplay.h"
#include "valueencoding.h"
#include "valuetext.h"
#include "valueplot.h"

namespace {

QVariant hexValue(const QString &text, bool *ok)
{
    QByteArray bytes;
    *ok = ValueText::parseHex(text, &bytes);
    return bytes;
}

// The "stringList" of a SpecialType such as {"specialType":"StringList","stringList":[...]}.
QStringList specialChoices(const QJsonObject &special)
{
    QStringList choices;
    for (const QJsonValue &item : special.value(QStringLiteral("stringList")).toArray())
        choices.append(item.toString());
    return choices;
}

// An editable drop-down whose choices the component may change while it is shown (the ports
// present come and go): they are taken again each time the list opens, and what is typed in
// the field stays.
class RefreshingCombo : public QComboBox
{
public:
    RefreshingCombo(std::function<QStringList()> choices, QWidget *parent)
        : QComboBox(parent)
        , m_choices(std::move(choices))
    {
        addItems(m_choices());
    }

    void showPopup() override
    {
        const QStringList now = m_choices();
        QStringList shown;
        for (int i = 0; i < count(); ++i)
            shown.append(itemText(i));
        if (now != shown) {
            const QString typed = currentText();
            clear();
            addItems(now);
            setEditText(typed);
        }
        QComboBox::showPopup();
    }

private:
    std::function<QStringList()> m_choices;
};

} // namespace

ObjectEditor::ObjectEditor(ObjectBase &object, QWidget *parent)
    : QWidget(parent)
    , m_object(object)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    if (isWritable()) {
        buildWritable();
    } else {
        m_label = new QLabel(this);
        // Values are shown as they are, never interpreted as markup (a reply body may be HTML).
        m_label->setTextFormat(Qt::PlainText);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_label->setMinimumWidth(80);
        layout->addWidget(m_label, 1);
        if (ValueEncoding::isNumeric(object.typeCode)) {
            m_plot = new ValuePlot(this);
            layout->addWidget(m_plot, 1);
        }
        if (isReadable()) {
            auto *button = new QToolButton(this);
            button->setText(tr("Read"));
            button->setToolTip(tr("Read the value as a host does (the component refreshes it)"));
            connect(button, &QToolButton::clicked, this, &ObjectEditor::read);
            m_action = button;
            layout->addWidget(button);
        }
    }
    // What the object holds at the start is shown, but it is not a value the component produced.
    show(m_object.peekValue(), false);
}

bool ObjectEditor::isWritable() const
{
    return m_object.flags & ObjectBase::Writable;
}

bool ObjectEditor::isReadable() const
{
    return m_object.flags & ObjectBase::Readable;
}

QByteArray ObjectEditor::meta(int code, bool *present) const
{
    QByteArray out;
    const bool ok = m_object.getMetaValue(out, ObjectBase::MetaValue(code));
    if (present)
        *present = ok;
    return out;
}

void ObjectEditor::buildWritable()
{
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    const int type = m_object.typeCode;
    bool hasList = false;
    const QString list = QString::fromUtf8(meta(ObjectBase::StringList, &hasList));
    bool hasSpecial = false;
    const QJsonObject special
        = QJsonDocument::fromJson(meta(ObjectBase::SpecialType, &hasSpecial)).object();
    const QString specialType = special.value(QStringLiteral("specialType")).toString();

    if (type == QMetaType::Bool) {
        auto *box = new QCheckBox(this);
        connect(box, &QCheckBox::toggled, this, &ObjectEditor::send);
        m_editor = box;
    } else if (type == QMetaType::Int && hasList) {
        auto *combo = new QComboBox(this);
        combo->addItems(list.split(QLatin1Char(',')));
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, &ObjectEditor::send);
        m_editor = combo;
        m_choice = true;
    } else if (type == QMetaType::Int) {
        auto *spin = new QSpinBox(this);
        bool hasMin = false;
        bool hasMax = false;
        const QVariant lo = ValueEncoding::decode(type, meta(ObjectBase::Minimum, &hasMin));
        const QVariant hi = ValueEncoding::decode(type, meta(ObjectBase::Maximum, &hasMax));
        spin->setRange(hasMin && lo.isValid() ? lo.toInt() : std::numeric_limits<int>::min(),
                       hasMax && hi.isValid() ? hi.toInt() : std::numeric_limits<int>::max());
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ObjectEditor::send);
        m_editor = spin;
    } else if (type == QMetaType::Float || type == QMetaType::Double) {
        auto *spin = new QDoubleSpinBox(this);
        spin->setDecimals(4);
        bool hasMin = false;
        bool hasMax = false;
        const QVariant lo = ValueEncoding::decode(type, meta(ObjectBase::Minimum, &hasMin));
        const QVariant hi = ValueEncoding::decode(type, meta(ObjectBase::Maximum, &hasMax));
        spin->setRange(hasMin && lo.isValid() ? lo.toDouble() : -1e12,
                       hasMax && hi.isValid() ? hi.toDouble() : 1e12);
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &ObjectEditor::send);
        m_editor = spin;
    } else if (type == QMetaType::QString && specialType == QLatin1String("StringList")) {
        auto *combo = new RefreshingCombo(
            [this] {
                return specialChoices(
                    QJsonDocument::fromJson(meta(ObjectBase::SpecialType)).object());
            },
            this);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, &ObjectEditor::send);
        // Return on a listed text already activates it; a typed name of its own is sent here.
        connect(combo->lineEdit(), &QLineEdit::returnPressed, this, [this, combo] {
            if (combo->findText(combo->currentText()) < 0)
                send();
        });
        m_editor = combo;
    } else {
        auto *line = new QLineEdit(this);
        if (type == QMetaType::QByteArray)
            line->setPlaceholderText(tr("hex bytes, e.g. 41 54 0d"));
        connect(line, &QLineEdit::returnPressed, this, &ObjectEditor::send);
        m_editor = line;
        if (type == QMetaType::QString && specialType.startsWith(QLatin1String("PickFile:"))) {
            m_pickFilter = specialType.mid(int(qstrlen("PickFile:")));
            auto *pick = new QToolButton(this);
            pick->setText(QStringLiteral("…"));
            pick->setToolTip(tr("Choose a file (%1)").arg(m_pickFilter));
            connect(pick, &QToolButton::clicked, this, [this, line] {
                const QString filter
                    = tr("Files (%1)").arg(QString(m_pickFilter).replace(';', ' '));
                const QString file
                    = QFileDialog::getOpenFileName(this, tr("Choose a file"), line->text(), filter);
                if (!file.isEmpty()) {
                    line->setText(file);
                    send();
                }
            });
            layout->addWidget(line, 1);
            layout->addWidget(pick);
        }
    }
    if (layout->indexOf(m_editor) < 0)
        layout->insertWidget(0, m_editor, 1);
    watchTyping();

    auto *button = new QToolButton(this);
    button->setText(tr("Send"));
    button->setToolTip(tr("Write the value again, as a host write"));
    connect(button, &QToolButton::clicked, this, &ObjectEditor::send);
    m_action = button;
    layout->addWidget(button);
}

// A person types into the editor's text line: its own, or the one inside a spin box or an editable
// drop-down. A check box and a choice drop-down write at once and are never typed into.
void ObjectEditor::watchTyping()
{
    auto *line = qobject_cast<QLineEdit *>(m_editor);
    if (auto *combo = qobject_cast<QComboBox *>(m_editor))
        line = combo->lineEdit();
    auto *spin = qobject_cast<QAbstractSpinBox *>(m_editor);
    if (spin)
        line = spin->findChild<QLineEdit *>();
    if (!line)
        return;
    connect(line, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    // A spin box tells the end of an edit also when its text does not parse; its line does not.
    if (spin)
        connect(spin, &QAbstractSpinBox::editingFinished, this, &ObjectEditor::editingEnded);
    else
        connect(line, &QLineEdit::editingFinished, this, &ObjectEditor::editingEnded);
}

// The window's focus widget, not the application's: a window in the background, or one that has
// opened a popup or a dialog (the file picker), keeps it, and the edit goes on.
bool ObjectEditor::isBeingEdited() const
{
    if (!m_typed || !m_editor)
        return false;
    const QWidget *focus = window()->focusWidget();
    return focus && (focus == m_editor || m_editor->isAncestorOf(focus));
}

// Return writes what was typed (or refuses it, and the text stays to be mended); moving to another
// field leaves what was typed unwritten, and the value held takes its place.
void ObjectEditor::editingEnded()
{
    if (m_typed && !isBeingEdited())
        showCurrent(false);
}

QVariant ObjectEditor::editorValue(bool *ok) const
{
    *ok = true;
    if (auto *box = qobject_cast<QCheckBox *>(m_editor))
        return box->isChecked();
    if (auto *spin = qobject_cast<QSpinBox *>(m_editor))
        return spin->value();
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(m_editor))
        return spin->value();
    if (auto *combo = qobject_cast<QComboBox *>(m_editor))
        return m_choice ? QVariant(combo->currentIndex()) : QVariant(combo->currentText());
    if (auto *line = qobject_cast<QLineEdit *>(m_editor)) {
        if (m_object.typeCode == QMetaType::QByteArray)
            return hexValue(line->text(), ok);
        return line->text();
    }
    *ok = false;
    return QVariant();
}

bool ObjectEditor::send()
{
    bool ok = false;
    const QVariant value = editorValue(&ok);
    if (!ok) {
        emit failed(tr("%1: not a valid %2 value, nothing was written")
                        .arg(m_object.name, ValueEncoding::typeName(m_object.typeCode)));
        return false;
    }
    const QByteArray bytes = ValueEncoding::encode(m_object.typeCode, value);
    // Committed: the editor shows what the component makes of the write, as for any host's.
    m_typed = false;
    m_object.setMetaValue(bytes, ObjectBase::Value);
    emit written(m_object.name, bytes);
    return true;
}

void ObjectEditor::refresh()
{
    showCurrent(true);
}

void ObjectEditor::showHeld()
{
    showCurrent(false);
}

void ObjectEditor::showCurrent(bool plot)
{
    if (isBeingEdited())
        return;
    show(m_object.peekValue(), plot);
}

void ObjectEditor::read()
{
    QByteArray bytes;
    m_object.getMetaValue(bytes, ObjectBase::Value);
    show(bytes, true);
}

void ObjectEditor::show(const QByteArray &bytes, bool plot)
{
    const int type = m_object.typeCode;
    const QVariant value = ValueEncoding::decode(type, bytes);
    if (m_label) {
        // A reply body or a byte dump can be megabytes: the label shows its start and its size.
        constexpr int shown = 300;
        QString text = ValueDisplay::text(type, bytes);
        if (text.size() > shown)
            text = tr("%1… (%2 characters)").arg(text.left(shown)).arg(text.size());
        m_label->setText(text);
        if (plot && m_plot && value.isValid())
            m_plot->addValue(value.toDouble());
        return;
    }
    if (!value.isValid() || !m_editor)
        return;
    m_typed = false;
    const QSignalBlocker blocker(m_editor);
    if (auto *box = qobject_cast<QCheckBox *>(m_editor))
        box->setChecked(value.toBool());
    else if (auto *spin = qobject_cast<QSpinBox *>(m_editor))
        spin->setValue(value.toInt());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(m_editor))
        spin->setValue(value.toDouble());
    else if (auto *combo = qobject_cast<QComboBox *>(m_editor)) {
        if (m_choice)
            combo->setCurrentIndex(value.toInt());
        else if (combo->currentText() != value.toString())
            combo->setCurrentText(value.toString());
    } else if (auto *line = qobject_cast<QLineEdit *>(m_editor)) {
        // The same text again (the editor's own write shown back) keeps the cursor where it is.
        const QString text
            = type == QMetaType::QByteArray ? ValueText::ofHex(bytes) : value.toString();
        if (line->text() != text)
            line->setText(text);
    }
}
