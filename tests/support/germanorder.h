#pragma once
// Names in the German order a person expects of every list (Ö with O, ä with a, ß with ss, upper
// and lower case alike), and the same names as the engine returns them ordered by their bytes.
// Header-only: the list tests compare their function's order with it.
#include <QStringList>

namespace tav::test {

inline const QStringList& GermanOrder()
{
    static const QStringList names{"Abel", "apfel", "ärger", "Ärmel", "Müller Anna", "Oberst", "Özdemir Ümit",
                                   "Strassen", "Straßer", "Weiss Karl", "Weiß Lena", "Zander", "zorn"};
    return names;
}

// The order of their bytes (CP1252 as stored): upper case first, umlauts and ß after "z".
inline QStringList ByteOrder()
{
    QStringList names = GermanOrder();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLatin1() < b.toLatin1(); });
    return names;
}

} // namespace tav::test
