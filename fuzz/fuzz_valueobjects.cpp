// Drives host reads and writes of every value-object type with arbitrary codes and bytes, and
// checks what the value object promises:
// - a write of Value leaves exactly what the decode rules store (read back through a peek);
// - integerPositive always equals integer > 0;
// - getMetaValue only appends: the caller's bytes stay in front, and a refusal appends nothing;
// - codes outside 0..10 are refused by getMetaValue but still marked present by setMetaValue.
//
// Input: [type][flags] then operations [op][code][length][bytes...] until the data ends.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "componentbase.h"
#include "vyobject.h"

namespace {

class Sink : public ComponentBase
{
public:
    Sink()
        : ComponentBase(QStringLiteral("Sink"), QString())
    { }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What a write of in to Value must leave, given what was there before.
QByteArray expectedValue(int typeCode, int valueSize, const QByteArray &before,
                         const QByteArray &in)
{
    switch (typeCode) {
    case 1:
        return in.size() == 1 ? QByteArray(1, in.at(0) ? '\1' : '\0') : before;
    case 2: {
        if (in.isEmpty())
            return before;
        QByteArray v(4, (quint8(in.at(in.size() - 1)) & 0x80) ? '\xff' : '\0');
        std::memcpy(v.data(), in.constData(), size_t(qMin(4, in.size())));
        return in.size() == 4 ? in : v;
    }
    case 10:
        return QString::fromUtf8(in.constData(), in.size()).toUtf8();
    case 12:
        return in;
    }
    return in.size() == valueSize ? in : before;
}

template <typename T> void run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    Sink sink;
    vyObject<T> object;
    object.name = QStringLiteral("v");
    object.flags = data[0];
    sink.bindObject(object);
    size_t pos = 1;
    while (pos + 3 <= size) {
        const bool write = data[pos] & 1;
        const auto code = ObjectBase::MetaValue(int8_t(data[pos + 1]));
        const size_t length = qMin<size_t>(data[pos + 2], size - pos - 3);
        const QByteArray bytes(reinterpret_cast<const char *>(data + pos + 3), int(length));
        pos += 3 + length;

        if (write) {
            const QByteArray before = object.peekValue();
            check(object.setMetaValue(bytes, code));
            check(object.testExtFlag(code));
            if (code == ObjectBase::Value) {
                const QByteArray after = object.peekValue();
                if (object.flags & ObjectBase::Writable)
                    check(after == expectedValue(object.typeCode, object.valueSize, before, bytes));
                else
                    check(after == before);
            }
            if (code == ObjectBase::Integer && length >= 4) {
                qint32 v;
                std::memcpy(&v, bytes.constData(), 4);
                check(object.integer == v);
            }
        } else {
            QByteArray out("prefix");
            const bool present = object.testExtFlag(code);
            const bool ok = object.getMetaValue(out, code);
            check(out.startsWith("prefix"));
            check(ok == (present && int(code) >= 0 && int(code) <= 10));
            if (!ok)
                check(out == "prefix");
        }
        check(object.integerPositive == (object.integer > 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 6) {
    case 0:
        run<bool>(data + 1, size - 1);
        break;
    case 1:
        run<int>(data + 1, size - 1);
        break;
    case 2:
        run<float>(data + 1, size - 1);
        break;
    case 3:
        run<double>(data + 1, size - 1);
        break;
    case 4:
        run<QString>(data + 1, size - 1);
        break;
    default:
        run<QByteArray>(data + 1, size - 1);
        break;
    }
    return 0;
}
