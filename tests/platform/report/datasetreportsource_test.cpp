// Reports over data sets of the data-set library.
#include <gtest/gtest.h>

#include <memory>

#include "errorreportfixture.h"
#include "platform/data/clientdataset.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/report.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// Builds an open in-memory data set owned by the caller, with one memo field. The single arg call
// fills both %1 marks, so record 2 holds "<b>2:</b>  Mensaje 2".
std::unique_ptr<ClientDataSet> errorList(int rows) {
    auto dataSet = std::make_unique<ClientDataSet>();
    dataSet->setObjectName("CdsRptErrores");
    dataSet->FieldDefs().Add("TXT_ERRO", FieldType::Memo);
    dataSet->CreateDataSet();
    for (int i = 1; i <= rows; ++i)
        dataSet->AppendRecord({Variant(QStringLiteral("<b>%1:</b>  Mensaje %1").arg(i))});
    return dataSet;
}

TEST(DataSetReportSourceTest, PrintsOneRowPerRecordAndThePictureOfABlob) {
    auto errors = errorList(3);
    ClientDataSet company;
    // The field names are lower case here and upper case in the report's expressions, so the
    // lookup has to ignore case.
    company.FieldDefs().Add("nom_empr", FieldType::FixedChar, 80);
    company.FieldDefs().Add("bmp_repo", FieldType::Blob);
    company.CreateDataSet();
    company.AppendRecord({Variant("ACME"), Variant::fromBinary(testing::logoPng())});

    DataSetReportSource errorSource(errors.get());
    DataSetReportSource companySource;
    companySource.setDataSet(&company);  // assigned at run time, as the module does
    // Declared after the data sets and sources, the report is destroyed before the objects whose
    // addresses it is given.
    Report report;
    report.setDataSource("CdsRptErrores", &errorSource);
    report.setDataSource("QryGnEmpre", &companySource);
    auto& header = report.addBand(BandKind::PageHeader, 20);
    header.addText({25, 0, 100, 5}, "[QryGnEmpre.\"NOM_EMPR\"]");
    auto& logo = header.addPicture({0, 0, 20, 20});
    logo.dataSource = "QryGnEmpre";
    logo.field = "BMP_REPO";
    auto& rows = report.addBand(BandKind::MasterData, 5);
    rows.dataSource = "CdsRptErrores";
    rows.addText({0, 0, 10, 5}, "[LINE]");
    rows.addText({10, 0, 100, 5}, "[CdsRptErrores.\"TXT_ERRO\"]");

    const auto prepared = report.prepare();
    ASSERT_EQ(prepared.pageCount(), 1);
    const auto& bands = prepared.pages[0].bands;
    // One page header and three rows; objects within a band keep the order in which they were
    // added, text before picture.
    ASSERT_EQ(bands.size(), 4u);
    // The field is 80 characters wide, so only the start of the text is compared.
    EXPECT_TRUE(bands[0].objects[0].plainText().startsWith("ACME"));
    EXPECT_FALSE(bands[0].objects[1].picture.isNull());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(bands[i].objects[0].plainText(), QString::number(i));
        // The bold tags survive in markup, which is why this does not compare plainText.
        EXPECT_EQ(bands[i].objects[1].markup, QStringLiteral("<b>%1:</b>  Mensaje %1").arg(i));
    }
}

TEST(DataSetReportSourceTest, AFreedOrClosedDataSetHasNoRows) {
    auto errors = errorList(2);
    DataSetReportSource source(errors.get());
    source.first();
    EXPECT_FALSE(source.eof());
    // An unknown field gives an empty result instead of an exception, even with a current record.
    EXPECT_FALSE(source.value("NO_EXISTE").has_value());
    // Closing leaves the object alive but without rows. The reset below destroys it, and the
    // source must notice: it then returns a null data set instead of a dangling pointer.
    errors->Close();
    EXPECT_TRUE(source.eof());
    errors.reset();
    EXPECT_TRUE(source.eof());
    EXPECT_EQ(source.dataSet(), nullptr);
    EXPECT_FALSE(source.value("TXT_ERRO").has_value());
}

}  // namespace
}  // namespace quenda
