// The CSS reader: a stylesheet (the comment stylesheet, a comment's own <style> blocks) and a style
// attribute, then the cascade for a few elements.
#include "fuzz_support.h"

#include "platform/text/stylesheet.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString css = QString::fromUtf8(fuzzing::bytes(data, size));
    const std::shared_ptr<const text::Stylesheet> sheet = text::Stylesheet::parse(css);
    for (const char *tag : {"a", "span", "pre", "s", "b", "table"}) {
        for (const char *classes : {"", "quote", "quotelink x", "prettyprint"})
            (void)sheet->computedFor(QByteArrayView(tag), QByteArrayView(classes));
    }
    const text::StyleDeclaration declaration = text::StyleDeclaration::parse(QStringView(css));
    (void)declaration;
    (void)text::StyleDeclaration::parseColor(QStringView(css));
    // A sheet grown block by block, as a comment's <style> blocks grow it.
    text::Stylesheet grown;
    const qsizetype half = css.size() / 2;
    grown.append(css.left(half));
    grown.append(css.mid(half));
    (void)grown.computedFor("pre", "prettyprint");
    return 0;
}
