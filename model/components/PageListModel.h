#pragma once
// The model's page list as the component check sees it: every page of the model is checked with
// the root component's content. The model document implements it.

class IEntityContainer;

class IPageListModel {
 public:
  // The pages in order; null while the model has no page list.
  virtual IEntityContainer* GetPageList() const = 0;

 protected:
  ~IPageListModel() = default;
};
