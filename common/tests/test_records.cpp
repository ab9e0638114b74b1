// The scan request and the save job's records: every property, deep clones, factories.
#include <Brask/SMImageInfo.h>
#include <Brask/SMScanParam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Exercises the request and record objects through their C-style factories: create, fill, clone,
// compare, change the clone, delete. The numeric properties go through a table of setter and
// getter wrappers and the texts through a table of member pointers, so one loop can fill a source
// and a later loop can check its clone against the same samples. Both loops must walk the table in
// the same order, because a sample is computed from its index. The factories take the address of a
// pointer that must be null on entry, and deleting sets that pointer back to null.
struct NumberProperty {
    const char* name;
    std::function<StatusCode(ISM_SCAN_PARAM*, int64_t)> set;
    std::function<int64_t(const ISM_SCAN_PARAM*)> get;
};

// Wraps one setter and getter pair. The incoming int64_t is cast to the getter's return type and
// the result is widened again, so a sample that does not fit the property comes back changed and
// fails the comparison.
#define NUM(n)                                                                                        \
    NumberProperty                                                                                    \
    {                                                                                                 \
        #n, [](ISM_SCAN_PARAM* p, int64_t v) { return p->Set##n(static_cast<decltype(p->Get##n())>(v)); }, \
            [](const ISM_SCAN_PARAM* p) { return static_cast<int64_t>(p->Get##n()); }                \
    }

// The 54 numeric properties of the scan request.
const std::vector<NumberProperty>& numberProperties()
{
    static const std::vector<NumberProperty> props = {
        NUM(OutFormat), NUM(OutFormatAutoDoc), NUM(OutFormatAutoPic), NUM(OriginalFormat), NUM(Index),
        NUM(MaxImageWidth), NUM(MaxImageLength), NUM(MinPDFPrintWidth), NUM(MinPDFPrintLength),
        NUM(MaxPDFPrintWidth), NUM(MaxPDFPrintLength), NUM(UIMode), NUM(PullPushScan), NUM(PullPushButtonType),
        NUM(DeviceCompression), NUM(ScanType), NUM(PaperSize), NUM(CustomWidth), NUM(CustomHeight),
        NUM(ColorMode), NUM(AskNextPage), NUM(ShowSaveDialog), NUM(Threshold), NUM(Brightness),
        NUM(Resolution), NUM(LargeSizeScan), NUM(ShowThumbnailWizard), NUM(ADFRotateRearImage),
        NUM(ADFRejection), NUM(ADFOrientation), NUM(ADFAsynchronousRead), NUM(ADFDuplexForAutoScan), NUM(USM),
        NUM(Descreen), NUM(ReduceShowThrough), NUM(CuBS), NUM(AutoImageProcess), NUM(OCRLanguage),
        NUM(SearchablePDF), NUM(AdjustSkew), NUM(AdjustDirection), NUM(CompressionQuality),
        NUM(PDFCompression), NUM(ResizeImage), NUM(PDFRotationByTag), NUM(Interface), NUM(DeviceType),
        NUM(DeviceXferType), NUM(XferTypeAutoBook), NUM(XferTypeAutoADF), NUM(XferTypeAutoFAU),
        NUM(JPEGXferQuality), NUM(PVTorvexNumber), NUM(SOHO),
    };
    return props;
}
#undef NUM

// Widths that the libraries rely on.
static_assert(std::is_same_v<decltype(std::declval<ISM_SCAN_PARAM&>().GetBrightness()), int16_t>);
// Checked at compile time because the table widens each number to int64_t: a resolution of 4024
// would read back the same from a wider type.
static_assert(std::is_same_v<decltype(std::declval<ISM_SCAN_PARAM&>().GetOutFormat()), uint32_t>);
static_assert(std::is_same_v<decltype(std::declval<ISM_SCAN_PARAM&>().GetResolution()), uint16_t>);
static_assert(std::is_same_v<decltype(std::declval<ISM_SCAN_PARAM&>().GetSOHO()), uint32_t>);

// A value of the property's own width that differs for every property.
int64_t sampleValue(const NumberProperty& p, size_t i)
{
    // A negative sample shows that the sign survives; through an unsigned 16-bit type -400 would
    // read back as 65136.
    if (std::strcmp(p.name, "Brightness") == 0)
        return -400;
    // All 32 bits are set, so a 16-bit field would give 65535 and a signed 32-bit one -1.
    if (std::strcmp(p.name, "MaxImageWidth") == 0)
        return 0xFFFFFFFF;
    // OutFormat at index 0 gets 4000 and SOHO at index 53 gets 4053. No sample is 0, the value in
    // an empty request, so a property that is not copied is noticed.
    return 4000 + static_cast<int64_t>(i);
}

// Member pointers are enough here because the four text properties share one signature. The getter
// hands out a non-const QString even from a const object, which lets a test edit the stored text
// in place.
struct TextProperty {
    const char* name;
    StatusCode (ISM_SCAN_PARAM::*set)(const QString*);
    QString* (ISM_SCAN_PARAM::*get)() const;
};
// OutFileName must stay first: the clone test edits the text at index 0 and then checks
// GetOutFileName on the source.
const TextProperty kTexts[] = {
    {"OutFileName", &ISM_SCAN_PARAM::SetOutFileName, &ISM_SCAN_PARAM::GetOutFileName},
    {"SoftwareName", &ISM_SCAN_PARAM::SetSoftwareName, &ISM_SCAN_PARAM::GetSoftwareName},
    {"DeviceName", &ISM_SCAN_PARAM::SetDeviceName, &ISM_SCAN_PARAM::GetDeviceName},
    {"Producer", &ISM_SCAN_PARAM::SetProducer, &ISM_SCAN_PARAM::GetProducer},
};

// Used both for a new request and after InitParameter. A failed ASSERT here returns from this
// helper alone, and the calling test carries on.
void expectEmptyRequest(const ISM_SCAN_PARAM* p)
{
    EXPECT_EQ(p->GetWndHandle(), nullptr);
    for (const auto& prop : numberProperties())
        EXPECT_EQ(prop.get(p), 0) << prop.name;
    for (const char* name : {p->GetProductName(), p->GetBonjourName()}) {
        ASSERT_NE(name, nullptr);
        // The whole buffer is scanned, not just its first character, so remains of an earlier name
        // behind the terminator also count as a failure.
        EXPECT_TRUE(std::all_of(name, name + SM_SCAN_PARAM_NAME_SIZE, [](char c) { return c == 0; }));
    }
    for (const auto& t : kTexts) {
        ASSERT_NE((p->*t.get)(), nullptr) << t.name;
        EXPECT_TRUE((p->*t.get)()->isEmpty()) << t.name;
    }
}

}  // namespace

TEST(ScanRequest, HasSixtyOneProperties)
{
    // The total is 54 + 1 + 2 + 4 and counts the tables above, so adding a property means adding a
    // table row and raising this number.
    EXPECT_EQ(numberProperties().size() + 1 /*window*/ + 2 /*names*/ + std::size(kTexts), 61u);
}

// Fills a source, clones it and compares values first and addresses second. Equal text at
// different addresses is what proves a deep copy; the edits afterwards confirm it from the other
// side.
TEST(ScanRequest, CloneCopiesEveryPropertyDeeply)
{
    ISM_SCAN_PARAM* src = nullptr;
    ASSERT_EQ(NEW_SM_SCAN_PARAM(&src), 0u);
    expectEmptyRequest(src);

    char* window = nullptr;
    // The address of a local serves as a unique handle value. The clone has to carry this very
    // pointer, unlike the names and texts, which it duplicates.
    ASSERT_EQ(src->SetWndHandle(&window), 0u);
    ASSERT_EQ(src->SetProductName("ZQ-4500 Flatbed"), 0u);
    ASSERT_EQ(src->SetBonjourName("ZQ office scanner (3F)"), 0u);
    const auto& props = numberProperties();
    for (size_t i = 0; i < props.size(); ++i)
        ASSERT_EQ(props[i].set(src, sampleValue(props[i], i)), 0u) << props[i].name;
    for (const auto& t : kTexts) {
        const QString text = QStringLiteral("%1 ünïcode ✓").arg(QLatin1String(t.name));
        ASSERT_EQ((src->*t.set)(&text), 0u);
    }

    ISM_SCAN_PARAM* copy = nullptr;
    ASSERT_EQ(NEW_SM_SCAN_PARAM_CLONE(&copy, src), 0u);
    EXPECT_EQ(copy->GetWndHandle(), &window);
    EXPECT_STREQ(copy->GetProductName(), "ZQ-4500 Flatbed");
    EXPECT_STREQ(copy->GetBonjourName(), "ZQ office scanner (3F)");
    EXPECT_NE(copy->GetProductName(), src->GetProductName());
    for (size_t i = 0; i < props.size(); ++i)
        EXPECT_EQ(props[i].get(copy), sampleValue(props[i], i)) << props[i].name;
    for (const auto& t : kTexts) {
        EXPECT_EQ(*(copy->*t.get)(), QStringLiteral("%1 ünïcode ✓").arg(QLatin1String(t.name))) << t.name;
        EXPECT_NE((copy->*t.get)(), (src->*t.get)()) << t.name;
    }

    // Changing the copy leaves the source alone.
    (copy->*kTexts[0].get)()->append(QStringLiteral("-changed"));
    ASSERT_EQ(copy->SetProductName("other"), 0u);
    EXPECT_EQ(*src->GetOutFileName(), QStringLiteral("OutFileName ünïcode ✓"));
    EXPECT_STREQ(src->GetProductName(), "ZQ-4500 Flatbed");

    // InitParameter empties everything again but keeps the string objects.
    ASSERT_EQ(copy->InitParameter(), 0u);
    expectEmptyRequest(copy);

    DELETE_SM_SCAN_PARAM(&copy);
    DELETE_SM_SCAN_PARAM(&src);
}

TEST(ScanRequest, SettersAndTheFactoryContract)
{
    ISM_SCAN_PARAM* p = nullptr;
    ASSERT_EQ(NEW_SM_SCAN_PARAM(&p), 0u);
    const std::string longName(1500, 'n');
    ASSERT_EQ(p->SetProductName(longName.c_str()), 0u);
    // 1500 characters are cut to 1023 and the setter still returns 0, so a caller gets no sign of
    // the cut.
    EXPECT_EQ(std::string(p->GetProductName()), longName.substr(0, 1023));
    EXPECT_EQ(p->SetBonjourName(nullptr), CM_ERR_INVALID_ARG);
    const QString sw = QStringLiteral("Pictavo");
    ASSERT_EQ(p->SetSoftwareName(&sw), 0u);
    EXPECT_EQ(p->SetSoftwareName(nullptr), CM_ERR_INVALID_ARG);
    // The refused null left the earlier text in place.
    EXPECT_EQ(*p->GetSoftwareName(), sw);
    const QString longText(2000, QLatin1Char('x'));
    ASSERT_EQ(p->SetOutFileName(&longText), 0u);  // the maximum length does not cut
    EXPECT_EQ(p->GetOutFileName()->size(), 2000);
    ASSERT_EQ(p->SetOutFormat(4326), 0u);
    ASSERT_EQ(p->InitParameter(), 0u);
    EXPECT_EQ(p->GetOutFormat(), 0u);
    ASSERT_NE(p->GetOutFileName(), nullptr);
    EXPECT_TRUE(p->GetOutFileName()->isEmpty());

    // q is just an alias. A refused factory call sets it to null without freeing the object, so p
    // must keep the address for the later delete.
    ISM_SCAN_PARAM* q = p;
    EXPECT_EQ(NEW_SM_SCAN_PARAM(&q), CM_ERR_INVALID_ARG);
    EXPECT_EQ(q, nullptr);
    q = p;
    EXPECT_EQ(NEW_SM_SCAN_PARAM_CLONE(&q, p), CM_ERR_INVALID_ARG);
    EXPECT_EQ(q, nullptr);
    // q is null by now, so the refusal comes from the missing source alone.
    EXPECT_EQ(NEW_SM_SCAN_PARAM_CLONE(&q, nullptr), CM_ERR_INVALID_ARG);
    EXPECT_EQ(DELETE_SM_SCAN_PARAM(&p), 0u);
    EXPECT_EQ(p, nullptr);
    // The first delete set p to null, which turns a second delete into an error code instead of a
    // double free.
    EXPECT_EQ(DELETE_SM_SCAN_PARAM(&p), CM_ERR_INVALID_ARG);
    EXPECT_EQ(DELETE_SM_SCAN_PARAM(nullptr), CM_ERR_INVALID_ARG);
}

TEST(ImageInfo, ParamFactoryCloneAndPropertyInPlace)
{
    const QString in = QStringLiteral("/tmp/in.tif");
    const QString out = QStringLiteral("/tmp/out.jpg");
    ISM_IMAGE_INFO* info = nullptr;
    // A null property pointer is accepted and gives zeros; a null input path, by contrast, is
    // refused further down.
    ASSERT_EQ(NEW_SM_IMAGE_INFO_PARAM(&info, nullptr, &in, &out), 0u);
    const SM_ImageProperty_Struct* prop = info->RefImageProperty();
    EXPECT_EQ(prop->width, 0u);
    EXPECT_EQ(prop->height, 0u);
    EXPECT_EQ(prop->xResolution, 0.0);
    EXPECT_EQ(prop->yResolution, 0.0);
    EXPECT_EQ(*info->GetInFilePath(), in);
    EXPECT_EQ(*info->GetOutFilePath(), out);
    // The string object and the plain getter lead to the same QString, so a change through one is
    // seen through the other.
    EXPECT_EQ(info->RefInFilePath()->ComGetWString(), info->GetInFilePath());
    EXPECT_EQ(info->RefOutFilePath()->ComGetMaxLength(), 1024u);

    // Writing through the reference is what a clone copies.
    *info->RefImageProperty() = {2480, 3508, 8, 3, 300.0, 300.0};
    ISM_IMAGE_INFO* copy = nullptr;
    ASSERT_EQ(NEW_SM_IMAGE_INFO_CLONE(&copy, info), 0u);
    EXPECT_EQ(std::memcmp(copy->RefImageProperty(), info->RefImageProperty(), sizeof(SM_ImageProperty_Struct)), 0);
    EXPECT_NE(copy->RefImageProperty(), info->RefImageProperty());
    copy->GetOutFilePath()->append(QStringLiteral(".bak"));
    EXPECT_EQ(*info->GetOutFilePath(), out);

    const SM_ImageProperty_Struct bw = {100, 50, 1, 1, 600.0, 1200.0};
    ASSERT_EQ(copy->SetImageProperty(&bw), 0u);
    EXPECT_EQ(copy->RefImageProperty()->yResolution, 1200.0);
    EXPECT_EQ(copy->SetImageProperty(nullptr), CM_ERR_INVALID_ARG);
    EXPECT_EQ(copy->SetInFilePath(nullptr), CM_ERR_INVALID_ARG);
    ASSERT_EQ(copy->SetInFilePath(&out), 0u);
    EXPECT_EQ(*copy->GetInFilePath(), out);

    ISM_IMAGE_INFO* bad = nullptr;
    // Property and output path are valid, which leaves the null input path as the cause. bad stays
    // null and can go straight into the next factory call.
    EXPECT_EQ(NEW_SM_IMAGE_INFO_PARAM(&bad, &bw, nullptr, &out), CM_ERR_INVALID_ARG);
    EXPECT_EQ(bad, nullptr);
    ASSERT_EQ(NEW_SM_IMAGE_INFO(&bad), 0u);
    EXPECT_TRUE(bad->GetInFilePath()->isEmpty());
    EXPECT_EQ(bad->RefImageProperty()->samplesPerPixel, 0u);
    DELETE_SM_IMAGE_INFO(&bad);
    DELETE_SM_IMAGE_INFO(&copy);
    DELETE_SM_IMAGE_INFO(&info);
    EXPECT_EQ(DELETE_SM_IMAGE_INFO(&info), CM_ERR_INVALID_ARG);
}

TEST(OptionInfo, CloneCopiesEveryProperty)
{
    ISM_OPTION_INFO* opt = nullptr;
    ASSERT_EQ(NEW_SM_OPTION_INFO(&opt), 0u);
    EXPECT_TRUE(opt->GetExifMake()->isEmpty());
    EXPECT_EQ(opt->GetRotation(), 0);
    EXPECT_EQ(opt->GetAutoImageProcess(), 0);
    const QString make = QStringLiteral("Ostrel"), model = QStringLiteral("ZQ-4500"), sw = QStringLiteral("Pictavo 2");
    ASSERT_EQ(opt->SetExifMake(&make), 0u);
    ASSERT_EQ(opt->SetExifModel(&model), 0u);
    ASSERT_EQ(opt->SetExifSoftware(&sw), 0u);
    ASSERT_EQ(opt->SetRotation(4752), 0u);
    ASSERT_EQ(opt->SetAutoImageProcess(4080), 0u);
    EXPECT_EQ(opt->SetExifModel(nullptr), CM_ERR_INVALID_ARG);

    ISM_OPTION_INFO* copy = nullptr;
    // The refused call leaves copy null, as the successful clone below needs it.
    EXPECT_EQ(NEW_SM_OPTION_INFO_CLONE(&copy, nullptr), CM_ERR_INVALID_ARG);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(NEW_SM_OPTION_INFO_CLONE(&copy, opt), 0u);
    EXPECT_EQ(*copy->GetExifMake(), make);
    EXPECT_EQ(*copy->GetExifModel(), model);
    EXPECT_EQ(*copy->GetExifSoftware(), sw);
    EXPECT_EQ(copy->GetRotation(), 4752);
    EXPECT_EQ(copy->GetAutoImageProcess(), 4080);
    copy->GetExifMake()->clear();
    EXPECT_EQ(*opt->GetExifMake(), make);
    DELETE_SM_OPTION_INFO(&copy);
    DELETE_SM_OPTION_INFO(&opt);
}

TEST(XformInfo, TypeCodesAndDeepClone)
{
    ISM_XFORM_INFO* x = nullptr;
    ASSERT_EQ(NEW_SM_XFORM_INFO(&x), 0u);
    EXPECT_EQ(x->GetXformType(), 0u);
    EXPECT_TRUE(x->GetCreator()->isEmpty());
    ASSERT_EQ(x->SetXformType(4322, 4325), 0u);
    // The input type fills the upper 16 bits and the output type the lower: 4322 is 0x10E2 and
    // 4325 is 0x10E5.
    EXPECT_EQ(x->GetXformType(), 0x10E210E5u);
    EXPECT_EQ(x->GetXformInputType(), 4322);
    EXPECT_EQ(x->GetXformOutputType(), 4325);
    // 0x10000 is one more than 16 bits can hold. It is tried in each position, beside a partner
    // that fits and would show up in the combined code if half of the call were stored.
    EXPECT_EQ(x->SetXformType(4333, 0x10000), CM_ERR_INVALID_ARG);
    EXPECT_EQ(x->SetXformType(0x10000, 4320), CM_ERR_INVALID_ARG);
    EXPECT_EQ(x->GetXformType(), 0x10E210E5u);

    ASSERT_EQ(x->SetSearchablePDF(4080), 0u);
    ASSERT_EQ(x->SetAdjustSkew(4081), 0u);
    ASSERT_EQ(x->SetAdjustDocumentDirection(4080), 0u);
    ASSERT_EQ(x->SetOCRLanguage(4427), 0u);
    ASSERT_EQ(x->SetImageCompression(4461), 0u);
    ASSERT_EQ(x->SetResizeImage(4553), 0u);
    ASSERT_EQ(x->SetPDFCompression(4481), 0u);
    ASSERT_EQ(x->SetImageRotationByPDFTag(4080), 0u);
    ASSERT_EQ(x->SetMinPDFPrintWidth(1), 0u);
    ASSERT_EQ(x->SetMinPDFPrintLength(2), 0u);
    // Needs all 32 bits unsigned; the four limits differ from one another, so mixed-up fields are
    // noticed.
    ASSERT_EQ(x->SetMaxPDFPrintWidth(0xFFFFFFF0u), 0u);
    ASSERT_EQ(x->SetMaxPDFPrintLength(4), 0u);
    const QString device(80, QLatin1Char('D'));  // longer than the maximum length of 64
    const QString sw = QStringLiteral("sw"), creator = QStringLiteral("creator"), producer = QStringLiteral("producer");
    ASSERT_EQ(x->SetDeviceName(&device), 0u);
    ASSERT_EQ(x->SetSoftwareName(&sw), 0u);
    ASSERT_EQ(x->SetCreator(&creator), 0u);
    ASSERT_EQ(x->SetProducer(&producer), 0u);
    EXPECT_EQ(x->SetProducer(nullptr), CM_ERR_INVALID_ARG);
    // The limit is reported but does not cut: the 80 characters set above come back whole from the
    // clone below.
    EXPECT_EQ(x->RefDeviceName()->ComGetMaxLength(), 64u);

    ISM_XFORM_INFO* c = nullptr;
    ASSERT_EQ(NEW_SM_XFORM_INFO_CLONE(&c, x), 0u);
    EXPECT_EQ(c->GetXformType(), 0x10E210E5u);
    EXPECT_EQ(c->GetSearchablePDF(), 4080);
    EXPECT_EQ(c->GetAdjustSkew(), 4081);
    EXPECT_EQ(c->GetAdjustDocumentDirection(), 4080);
    EXPECT_EQ(c->GetOCRLanguage(), 4427u);
    EXPECT_EQ(c->GetImageCompression(), 4461);
    EXPECT_EQ(c->GetResizeImage(), 4553);
    EXPECT_EQ(c->GetPDFCompression(), 4481);
    EXPECT_EQ(c->GetImageRotationByPDFTag(), 4080);
    EXPECT_EQ(c->GetMinPDFPrintWidth(), 1u);
    EXPECT_EQ(c->GetMinPDFPrintLength(), 2u);
    EXPECT_EQ(c->GetMaxPDFPrintWidth(), 0xFFFFFFF0u);
    EXPECT_EQ(c->GetMaxPDFPrintLength(), 4u);
    EXPECT_EQ(*c->GetDeviceName(), device);
    EXPECT_EQ(*c->GetSoftwareName(), sw);
    EXPECT_EQ(*c->GetCreator(), creator);
    EXPECT_EQ(*c->GetProducer(), producer);
    c->GetCreator()->append(QLatin1Char('!'));
    EXPECT_EQ(*x->GetCreator(), creator);

    // busy borrows the address because the refused factory nulls its out-pointer; c still owns the
    // object and frees it.
    ISM_XFORM_INFO* busy = c;
    EXPECT_EQ(NEW_SM_XFORM_INFO_CLONE(&busy, x), CM_ERR_INVALID_ARG);
    EXPECT_EQ(busy, nullptr);
    EXPECT_EQ(DELETE_SM_XFORM_INFO(&c), 0u);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(DELETE_SM_XFORM_INFO(&c), CM_ERR_INVALID_ARG);
    DELETE_SM_XFORM_INFO(&x);
}
