/*
 * Takes over the ids before pointing into them, since moving short strings later would leave
 * dangling pointers.
 */
#include "component_id_list.h"

#include <utility>

namespace arbora {

void ComponentIdList::Assign(std::vector<std::string> ids) {
  ids_ = std::move(ids);
  pointers_.clear();
  for (const auto& id : ids_) pointers_.push_back(id.c_str());
  pointers_.push_back(nullptr);
}

}  // namespace arbora
