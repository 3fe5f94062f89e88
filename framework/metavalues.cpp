#include "metavalues.h"

void MetaValues::setChoice(vyObject<int> &object, const QStringList &names)
{
    object.stringList = names;
    object.setExtFlag(ObjectBase::StringList);
    setRange(object, 0, int(names.size()) - 1);
}
