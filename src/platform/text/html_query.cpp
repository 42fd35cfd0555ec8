/*
 * Parses HTML with libxml2 in recovering mode and answers XPath queries over it. The constructor
 * keeps the parsed document, or null for empty input or a failed parse, and the destructor frees
 * it. search evaluates each query in a fresh context and copies every selected node into an
 * HtmlElement. It frees the libxml2 result and context before returning.
 */
#include "platform/text/html_query.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

namespace text {

namespace {

QString fromXml(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

} // namespace

HtmlDocument::HtmlDocument(const QByteArray &html)
{
    if (html.isEmpty())
        return;
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    m_doc = htmlReadMemory(html.constData(), int(html.size()), nullptr, nullptr, options);
}

HtmlDocument::~HtmlDocument()
{
    if (m_doc)
        xmlFreeDoc(static_cast<xmlDocPtr>(m_doc));
}

QList<HtmlElement> HtmlDocument::search(const QString &xpath) const
{
    QList<HtmlElement> out;
    if (!m_doc)
        return out;
    xmlXPathContextPtr context = xmlXPathNewContext(static_cast<xmlDocPtr>(m_doc));
    if (!context)
        return out;
    const QByteArray query = xpath.toUtf8();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(query.constData()), context);
    // Only a node-set result yields elements; a number, string or boolean result gives an empty
    // list.
    if (result && result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSetPtr nodes = result->nodesetval;
        for (int i = 0; i < nodes->nodeNr; ++i) {
            const xmlNodePtr node = nodes->nodeTab[i];
            HtmlElement element;
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = node->properties; a; a = a->next) {
                    // For an attribute node this gives its value, freed once copied into a
                    // QString.
                    xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                    element.attributes.insert(fromXml(a->name), fromXml(value));
                    xmlFree(value);
                }
            }
            xmlChar *content = xmlNodeGetContent(node);
            element.textContent = fromXml(content);
            xmlFree(content);
            out.append(element);
        }
    }
    if (result)
        xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return out;
}

} // namespace text
