/*
 * Checks the list of named parameters and its form as a variant array: a tag, the names joined by
 * semicolons, one value for each name, and a closing unassigned element. Writing and reading must
 * be inverse, and an array without that tag reads as an empty list. Further text elements, each
 * made of its own tag and a value, can be appended behind the parameters; they are searched from
 * the end and removed when they are read. The remaining tests cover name matching, typed reading
 * of unsuitable values and the masked text form.
 */
#include "remote/tsvparametros.h"

#include <gtest/gtest.h>

#include "diag/secretfilter.h"

namespace quenda {
namespace {

TEST(TsvParametrosTest, ParameterArrayRoundTrips) {
    TsvParametros params;
    params.SetParam(QStringLiteral("A"), Variant(1)).SetParam(QStringLiteral("B"), Variant("x"));
    Variant array;
    params.AssignToVarArray(array);
    // Tag, names, two values and the unassigned end: the length is the number of parameters plus
    // three.
    ASSERT_EQ(array.arrayLength(), 5);
    EXPECT_EQ(array.at(0).stringRef(), QStringLiteral("<%PARAMETROS%>"));
    EXPECT_EQ(array.at(1).stringRef(), QStringLiteral("A;B"));
    EXPECT_EQ(array.at(2).type(), VarType::Int32);
    EXPECT_EQ(array.at(2).toInt(), 1);
    EXPECT_EQ(array.at(3).stringRef(), QStringLiteral("x"));
    EXPECT_TRUE(array.at(4).isEmpty());

    TsvParametros back;
    // An entry from before the reading; the count of 2 below shows that the list is replaced and
    // not added to.
    back.SetParam(QStringLiteral("viejo"), Variant(9));
    back.AssignFromVarArray(array);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.ByIndex(0)->Nombre(), QStringLiteral("A"));
    EXPECT_EQ(back.ByIndex(0)->Valor().type(), VarType::Int32);
    EXPECT_EQ(back.ByIndex(1)->AsString(), QStringLiteral("x"));
}

TEST(TsvParametrosTest, EmptyListAndForeignArrays) {
    TsvParametros params;
    // Starts as a string to show that the target's old content does not matter. An empty list
    // writes an empty array, without even the tag.
    Variant array = Variant("algo");
    params.AssignToVarArray(array);
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.arrayLength(), 0);

    // The last two have the right shape but the wrong first element, another tag and a number, so
    // the shape alone must not be enough.
    const Variant notParameters[] = {
        Variant(),
        Variant::null(),
        Variant(3),
        Variant::array(0),
        Variant::fromList({Variant("<%OTRO%>"), Variant("A"), Variant(1)}),
        Variant::fromList({Variant(7), Variant("A"), Variant(1)}),
    };
    for (const Variant& value : notParameters) {
        // Filled again on each round; otherwise a count of 0 could be left over from the round
        // before and prove nothing.
        params.SetParam(QStringLiteral("A"), Variant(1));
        params.AssignFromVarArray(value);
        EXPECT_EQ(params.Count(), 0) << value.describe().toStdString();
    }
}

TEST(TsvParametrosTest, NamesMatchWithoutCaseOrBlanks) {
    TsvParametros params;
    params.SetParam(QStringLiteral(" GINSESIONID "), Variant(1));
    // Finds the entry above despite its capitals and blanks and changes only the value; the name
    // keeps the spelling it was first stored with.
    params.SetParam(QStringLiteral("gInSesionID"), Variant(42));
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.ByIndex(0)->Nombre(), QStringLiteral(" GINSESIONID "));
    EXPECT_EQ(params.GetParametro(QStringLiteral("ginsesionid")).AsInteger(), 42);

    // Looking up an unknown name adds it with a null value, so reading through GetParametro can
    // make the list longer.
    TsvParametro& missing = params.GetParametro(QStringLiteral("gStNuevo"));
    EXPECT_EQ(params.Count(), 2);
    EXPECT_TRUE(missing.Valor().isNull());
    // The reference is the list's own element and not a copy, so a value set through it is set in
    // the list.
    EXPECT_EQ(params.ByIndex(1), &missing);
    EXPECT_EQ(params.ByIndex(2), nullptr);
    EXPECT_EQ(params.ByIndex(-1), nullptr);

    // An unknown name is ignored, and unlike GetParametro this does not create it; the next call
    // then removes the entry stored with blanks around its name.
    params.DeleteParam(QStringLiteral("no existe"));
    params.DeleteParam(QStringLiteral("GINSESIONID"));
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.ByIndex(0)->Nombre(), QStringLiteral("gStNuevo"));
    EXPECT_EQ(params.Clear().Count(), 0);
}

TEST(TsvParametrosTest, ReadingTakesOnlyNamesWithValues) {
    // Three names but only two values: A gets 1, B gets 2, and C is dropped instead of being added
    // without a value.
    const Variant shortArray =
        Variant::fromList({Variant("<%PARAMETROS%>"), Variant("A; B;C"), Variant(1), Variant(2)});
    TsvParametros params;
    params.AssignFromVarArray(shortArray);
    ASSERT_EQ(params.Count(), 2);
    // The blank after the semicolon stays in the name; blanks are ignored when names are compared,
    // not when they are stored.
    EXPECT_EQ(params.ByIndex(1)->Nombre(), QStringLiteral(" B"));

    // A repeated name keeps the later value; elements after the values are ignored.
    Variant repeated = Variant::fromList(
        {Variant("<%PARAMETROS%>"), Variant("A;a"), Variant(1), Variant(2), Variant()});
    // Adds a sixth element behind the unassigned one; it must not be taken for a value or a
    // parameter.
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%REGPROC%>"), QStringLiteral("5"),
                                       repeated);
    params.AssignFromVarArray(repeated);
    ASSERT_EQ(params.Count(), 1);
    // "A" and "a" are the same name, so the second value, 2, overwrites the first.
    EXPECT_EQ(params.ByIndex(0)->AsInteger(), 2);
}

TEST(TsvParametrosTest, TypedViewsNeverRaise) {
    TsvParametro p;
    EXPECT_EQ(p.AsString(), QString());  // created by lookup: null
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_FALSE(p.AsBoolean());

    p.SetValor(Variant("12.5"));
    EXPECT_DOUBLE_EQ(p.AsFloat(), 12.5);
    // Text that cannot be converted gives zero, false or the zero date, so a caller cannot tell it
    // from a real zero by these views alone.
    p.SetValor(Variant("no es número"));
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_DOUBLE_EQ(p.AsFloat(), 0.0);
    EXPECT_FALSE(p.AsBoolean());
    EXPECT_DOUBLE_EQ(p.AsDate(), 0.0);
    p.SetValor(Variant::fromList({Variant(1)}));
    EXPECT_EQ(p.AsString(), QString());

    // Noon adds 0.5 to the day number, so a loss of the time of day would show in the comparison
    // below.
    const TDateTime day = encodeDate(2024, 3, 1) + encodeTime(12, 0, 0, 0);
    p.SetAsDate(day);
    // The two setters differ in the stored type: SetAsDate leaves a plain Double, SetAsDateTime a
    // Date. Code that looks at the type will see the difference.
    EXPECT_EQ(p.Valor().type(), VarType::Double);
    p.SetAsDateTime(day);
    EXPECT_EQ(p.Valor().type(), VarType::Date);
    EXPECT_DOUBLE_EQ(p.AsDateTime(), day);
    p.SetAsInteger(-7);
    EXPECT_EQ(p.Valor().type(), VarType::Int32);
    p.SetAsBoolean(true);
    EXPECT_EQ(p.AsString(), QStringLiteral("True"));
}

TEST(TsvParametrosTest, TextFormMasksPasswords) {
    TsvParametros params;
    params.SetParam(QStringLiteral("gStCodiUsua"), Variant("ana"));
    params.SetParam(QStringLiteral("gStPassUsua"), Variant("clave-secreta"));
    // Used only for its side effect: it adds a parameter with a null value, which the text form
    // shows with nothing after the equals sign.
    params.GetParametro(QStringLiteral("gDtFecha"));
    // The name of the masked parameter stays readable and only its value is replaced. Each line
    // ends with a line break, the last one included.
    EXPECT_EQ(params.ToString(), QStringLiteral("gStCodiUsua = ana\r\ngStPassUsua = ") +
                                     SecretFilter::mask() + QStringLiteral("\r\ngDtFecha = \r\n"));
    EXPECT_EQ(TsvParametros().ToString(), QString());
}

TEST(TsvParametrosTest, SpecialElementsAreFoundFromTheEnd) {
    Variant array;
    // The target is unassigned and becomes an array of one element. The tag is stored in capitals,
    // directly followed by its value.
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%regproc%>"), QStringLiteral("15"), array);
    ASSERT_EQ(array.arrayLength(), 1);
    EXPECT_EQ(array.at(0).stringRef(), QStringLiteral("<%REGPROC%>15"));
    EXPECT_EQ(TsvParametros::ExtractSpecialParam(QStringLiteral("<%REGPROC%>"), array),
              QStringLiteral("15"));
    // Taking out the only element leaves an empty array, not an unassigned value.
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.arrayLength(), 0);

    // On a parameter array the tags follow its unassigned element.
    TsvParametros params;
    params.SetParam(QStringLiteral("A"), Variant(1));
    params.AssignToVarArray(array);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%TAG%>"), QStringLiteral("primero"), array);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%VACIO%>"), QStringLiteral("  "), array);
    TsvParametros::IncludeSpecialParam(QStringLiteral("<%TAG%>"), QStringLiteral(" segundo "),
                                       array);
    // Four elements for the one parameter, counting the unassigned one at index 3, and three tags
    // at 4, 5 and 6.
    ASSERT_EQ(array.arrayLength(), 7);
    EXPECT_TRUE(array.at(3).isEmpty());
    EXPECT_EQ(TsvParametros::GetIndexParametro(QStringLiteral("<%tag%>"), array), 6);
    // The last "<%TAG%>" added is found first and removed, which is why the same request further
    // down gives "primero". The blanks around the value are gone.
    EXPECT_EQ(TsvParametros::ExtractSpecialParam(QStringLiteral("<%TAG%>"), array),
              QStringLiteral("segundo"));
    // A value of blanks alone comes back as "NULL", so a tag that is present but empty differs
    // from a missing one, which gives an empty string.
    EXPECT_EQ(TsvParametros::ExtractSpecialParam(QStringLiteral("<%VACIO%>"), array),
              QStringLiteral("NULL"));
    EXPECT_EQ(TsvParametros::ExtractSpecialParam(QStringLiteral("<%TAG%>"), array),
              QStringLiteral("primero"));
    // Seven less the three tags taken out: the parameter array is back to its own four elements.
    EXPECT_EQ(array.arrayLength(), 4);

    const Variant before = array;
    EXPECT_EQ(TsvParametros::ExtractSpecialParam(QStringLiteral("<%FALTA%>"), array), QString());
    // A search that finds nothing must leave the array as it was.
    EXPECT_TRUE(array == before);
    EXPECT_EQ(TsvParametros::GetIndexParametro(QString(), array), -1);
    EXPECT_EQ(TsvParametros::GetIndexParametro(QStringLiteral("<%A%>"), Variant(3)), -1);

    // A scalar or a null is replaced, not extended.
    for (Variant value : {Variant::null(), Variant(5)}) {
        TsvParametros::IncludeSpecialParam(QStringLiteral("<%X%>"), QStringLiteral("1"), value);
        // The old value is not kept as a first element: 5 becomes an array holding only the tag.
        ASSERT_EQ(value.arrayLength(), 1);
        EXPECT_EQ(value.at(0).stringRef(), QStringLiteral("<%X%>1"));
    }
}

}  // namespace
}  // namespace quenda
