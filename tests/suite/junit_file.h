// A JUnit XML file read back as CI systems read it: parsed with libxml2 (no network) and
// validated against a schema of the format (tests/data/junit.xsd); values looked up by XPath.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>

namespace test {

inline const std::string kSchema = std::string(TARNWICK_TEST_DATA) + "/junit.xsd";

inline void CollectError(void* messages, const xmlError* error) {
  if (error != nullptr && error->message != nullptr)
    *static_cast<std::string*>(messages) += error->message;
}

// A JUnit file parsed (without network) and validated; `problems` holds what libxml2 said.
struct JUnitFile {
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc{nullptr, xmlFreeDoc};
  std::string problems;
  bool valid = false;

  explicit JUnitFile(const std::string& path) {
    xmlSetStructuredErrorFunc(&problems, reinterpret_cast<xmlStructuredErrorFunc>(CollectError));
    doc.reset(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    if (doc != nullptr) {
      xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(kSchema.c_str());
      xmlSchemaPtr schema = xmlSchemaParse(parser);
      if (schema != nullptr) {
        xmlSchemaValidCtxtPtr validation = xmlSchemaNewValidCtxt(schema);
        valid = xmlSchemaValidateDoc(validation, doc.get()) == 0;
        xmlSchemaFreeValidCtxt(validation);
        xmlSchemaFree(schema);
      } else {
        problems += "the schema " + kSchema + " does not load";
      }
      xmlSchemaFreeParserCtxt(parser);
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }

  // The string value of an XPath expression.
  std::string Get(const std::string& expression) const {
    if (doc == nullptr) return "";
    xmlXPathContextPtr context = xmlXPathNewContext(doc.get());
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    std::string value;
    if (result != nullptr) {
      xmlChar* text = xmlXPathCastToString(result);
      value = reinterpret_cast<const char*>(text);
      xmlFree(text);
      xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(context);
    return value;
  }
};

}  // namespace test
