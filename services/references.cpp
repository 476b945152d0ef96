#include "services/references.h"

ReferenceState references;
void resetReferences() { references = ReferenceState{}; }
const std::string& makeTopicName(const DocChunk*) { return references.topicNameBuffer; }
void addReference(std::string_view, const std::optional<std::string>&,
                  const std::optional<std::string>&, std::int16_t, std::int16_t, std::int16_t,
                  std::int16_t) {}
RefEntry* lookupReference(std::string_view) { return nullptr; }
void saveReferences(const std::string&) {}
void loadReferences(const std::string&) {}
