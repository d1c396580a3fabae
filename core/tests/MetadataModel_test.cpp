#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ESDMetaData.h"
#include "core/QVBSException.h"

namespace {

TEST(MetadataModel, FreshMetadataAndProduct) {
    ESDMetaData meta(nullptr);
    const std::vector<std::string> expected = {
        "cs_CZ", "da_DK", "de_DE", "en_AE", "en_GB", "en_IL", "en_US", "es_ES", "es_MX", "fi_FI", "fr_CA", "fr_FR",
        "fr_MA", "hu_HU", "it_IT", "ja_JP", "ko_KR", "nb_NO", "nl_NL", "pl_PL", "pt_BR", "ru_RU", "sv_SE", "tr_TR",
        "uk_UA", "zh_CN", "zh_TW", "id_ID", "vi_VN", "ms_MY", "fil_PH", "th_TH", "hi_IN", "el_GR", "ro_RO"};
    ASSERT_EQ(expected.size(), 35u);
    EXPECT_EQ(meta.supportedLocales, expected);
    EXPECT_TRUE(meta.getIsZEBRequired());
    EXPECT_FALSE(meta.getIsNonZQ());
    EXPECT_FALSE(meta.getIsZQDRequired());
    EXPECT_EQ(meta.getCurrentProduct(), nullptr);
    EXPECT_EQ(meta.getPackageData(), nullptr);
    EXPECT_TRUE(meta.getProducts().empty());

    SingleProductData* first = meta.getNewSingleProductObject();
    EXPECT_EQ(first->index, -1);
    EXPECT_EQ(first->isSelected, "true");
    EXPECT_EQ(first->hideProductLaunch, "false");
    EXPECT_FLOAT_EQ(first->progressContribution, 1.0f);
    EXPECT_EQ(first->installerType, SingleProductData::kQV);
    EXPECT_FALSE(first->errorState.isError);
    SingleProductData* second = meta.getNewSingleProductObject();
    std::vector<SingleProductData*> seen(meta.begin(), meta.end());
    EXPECT_EQ(seen, (std::vector<SingleProductData*>{first, second}));
    EXPECT_EQ(meta.getCurrentProduct(), second);
}

TEST(MetadataModel, CountsTakeOnlyExactTrue) {
    ESDMetaData meta(nullptr);
    for (const char* selected : {"true", "TRUE", "1", "True", "true"})
        meta.getNewSingleProductObject()->isSelected = selected;
    (*meta.begin())->isCompleted = true;
    (*(meta.begin() + 2))->isSkipped = true;
    (*(meta.begin() + 3))->isSkipped = true;
    EXPECT_EQ(meta.getSelectedProductCount(), 2u);
    EXPECT_EQ(meta.getCompletedProductCount(), 1u);
    EXPECT_EQ(meta.getSkippedProductCount(), 2u);
}

TEST(MetadataModel, ProgressSharesFollowSizesOfSelectedProducts) {
    ESDMetaData meta(nullptr);
    SingleProductData* big = meta.getNewSingleProductObject();
    SingleProductData* small = meta.getNewSingleProductObject();
    SingleProductData* off = meta.getNewSingleProductObject();
    big->installSize = "300";
    small->installSize = "100";
    off->installSize = "600";
    off->isSelected = "false";
    meta.adjustProgressContributions();
    EXPECT_FLOAT_EQ(big->progressContribution, 0.75f);
    EXPECT_FLOAT_EQ(small->progressContribution, 0.25f);
    EXPECT_FLOAT_EQ(off->progressContribution, 1.0f);
}

TEST(MetadataModel, ProgressSharesWithoutSizesAreEqual) {
    ESDMetaData empty(nullptr);
    empty.adjustProgressContributions();  // nothing to do, nothing breaks

    ESDMetaData meta(nullptr);
    for (int i = 0; i < 4; ++i) meta.getNewSingleProductObject();
    (*(meta.begin() + 3))->isSelected = "false";
    (*(meta.begin() + 3))->progressContribution = 0.5f;
    meta.adjustProgressContributions();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ((*(meta.begin() + i))->progressContribution, 1.0f / 3) << i;
    EXPECT_FLOAT_EQ((*(meta.begin() + 3))->progressContribution, 0.5f);
}

TEST(MetadataModel, ExceptionTakesEitherArgumentOrder) {
    QVBSException a("architecture", 1);
    QVBSException b(162, "checks");
    EXPECT_EQ(a.getCode(), 1);
    EXPECT_EQ(a.getMessage(), "architecture");
    EXPECT_EQ(b.getCode(), 162);
    EXPECT_EQ(b.getMessage(), "checks");
    EXPECT_STRNE(a.what(), "architecture");
}

}  // namespace
