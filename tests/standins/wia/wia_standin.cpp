/*
 * Plays the WIA device manager in memory: a World holds devices, trees of nodes, handlers and
 * event callbacks, and small COM objects present them to a client. The client gets a Manager, from
 * NewManager or through the class object that RegisterClassObject publishes, then enumerates
 * devices or opens one as an Item, whose QueryInterface leads to properties, file transfer and
 * extras. These objects keep a plain reference to the World, so it must outlive them, and they
 * share its nodes, so a property written through one object is read back through another. The
 * World's recursive lock guards the tree, while client callbacks run outside it. Calls and writes
 * are recorded in the World, and switches on it, its devices and its nodes make chosen calls fail.
 */
#include "tests/standins/wia/wia_standin.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace standins {

namespace {

// Atomic because objects may be made and released on different threads, such as a client's thread
// and the one that delivers events.
std::atomic<int> g_liveObjects{0};

// IUnknown of one stand-in object that answers `iid` (and IUnknown); counted while alive.
template <typename Interface>
class Unknown : public Interface {
 public:
  explicit Unknown(const IID& iid) : iid_(iid) { ++g_liveObjects; }
  virtual ~Unknown() { --g_liveObjects; }
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  // The object's own interface gets a new reference here. Another interface goes to QueryOther,
  // which must return an object that already carries the caller's reference, since nothing is
  // added afterwards. On failure the caller's pointer stays null.
  HRESULT WINAPI QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return QueryOther(iid, object);
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    // The count is kept in a local because the members are gone after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual HRESULT QueryOther(REFIID /*iid*/, void** /*object*/) { return E_NOINTERFACE; }

 private:
  // A reference, not a copy: the IID passed to the constructor must live as long as the object,
  // which holds for the global IID constants passed here.
  const IID& iid_;
  // Starts at one, so the maker owns the first reference and can hand a new object straight to the
  // client without AddRef.
  std::atomic<ULONG> references_{1};
};

// Copies by length, so a null character inside the text survives. The receiver frees the string
// with SysFreeString.
BSTR NewBstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// `value` into a variant the caller clears.
void FillVariant(const PropValue& value, PROPVARIANT* variant) {
  PropVariantInit(variant);
  variant->vt = value.type;
  switch (value.type) {
    case VT_I4: variant->lVal = value.number; break;
    case VT_CLSID:
      // Memory from the COM task allocator, because PropVariantClear frees it with the matching
      // call.
      variant->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
      *variant->puuid = value.guid;
      break;
    case VT_BSTR: variant->bstrVal = NewBstr(value.text); break;
    case VT_VECTOR | VT_UI1:
      variant->caub.cElems = static_cast<ULONG>(value.bytes.size());
      // An empty value still asks for one byte, and the copy is skipped for it because the data
      // pointer of an empty vector may be null.
      variant->caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(std::max<size_t>(value.bytes.size(), 1)));
      if (!value.bytes.empty()) std::memcpy(variant->caub.pElems, value.bytes.data(), value.bytes.size());
      break;
    case VT_VECTOR | VT_UI2:
      variant->caui.cElems = static_cast<ULONG>(value.words.size());
      // The count is in elements but the allocation in bytes: eight words give cElems 8 and 16
      // bytes.
      variant->caui.pElems = static_cast<USHORT*>(CoTaskMemAlloc(std::max<size_t>(value.words.size(), 1) * 2));
      if (!value.words.empty()) std::memcpy(variant->caui.pElems, value.words.data(), value.words.size() * 2);
      break;
    // A type without a case is reported as empty, so clearing the variant frees nothing.
    default: variant->vt = VT_EMPTY; break;
  }
}

// ---- property storage (of a device's information or of an item)

class Storage final : public Unknown<IWiaPropertyStorage> {
 public:
  // Over an item's properties (shared with the tree) ...
  Storage(World& world, std::shared_ptr<Node> node)
      : Unknown(IID_IWiaPropertyStorage), world_(world), node_(std::move(node)), map_(&node_->properties) {}
  // ... or over a copy of a device's information.
  Storage(World& world, PropMap info)
      : Unknown(IID_IWiaPropertyStorage), world_(world), info_(std::move(info)), map_(&info_) {}

  // Each slot is initialised before its lookup, so a property that is absent, or asked for by
  // name, comes back as VT_EMPTY. One hit is enough for S_OK: three asked and one found gives S_OK
  // with two empty slots, none found gives S_FALSE.
  HRESULT WINAPI ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) override {
    if (count > 0 && (specs == nullptr || values == nullptr)) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    ULONG found = 0;
    for (ULONG i = 0; i < count; ++i) {
      PropVariantInit(&values[i]);
      if (specs[i].ulKind != PRSPEC_PROPID) continue;
      auto it = map_->find(specs[i].propid);
      if (it == map_->end()) continue;
      FillVariant(it->second, &values[i]);
      ++found;
    }
    return found > 0 ? S_OK : S_FALSE;
  }
  HRESULT WINAPI WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                               PROPID nameFirst) override {
    if (count > 0 && (specs == nullptr || values == nullptr)) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // The whole list is checked before anything is stored, so a property asked for by name or a
    // read-only one rejects the call with no change made.
    for (ULONG i = 0; i < count; ++i) {
      if (specs[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
      // Only an item has a read-only list; storage over a device's information has no node and
      // skips this test.
      if (node_ && std::count(node_->readOnly.begin(), node_->readOnly.end(), specs[i].propid) != 0) {
        return E_ACCESSDENIED;
      }
    }
    for (ULONG i = 0; i < count; ++i) {
      PropValue value;
      // Values are stored one by one, so an unsupported type at index 1 returns an error with
      // index 0 already written. The type of the value being replaced is not compared.
      switch (values[i].vt) {
        case VT_I4: value = PropValue::Int(values[i].lVal); break;
        case VT_CLSID:
          if (values[i].puuid == nullptr) return E_POINTER;
          value = PropValue::Clsid(*values[i].puuid);
          break;
        // A null BSTR counts as an empty string, as is usual in COM.
        case VT_BSTR: value = PropValue::Text(values[i].bstrVal != nullptr ? values[i].bstrVal : L""); break;
        default: return DISP_E_TYPEMISMATCH;
      }
      // The log keeps accepted writes in order, with an empty item name when the target is a
      // device's information.
      world_.writes.push_back(PropWrite{node_ ? node_->fullName : L"", specs[i].propid, value, nameFirst});
      (*map_)[specs[i].propid] = value;
    }
    return S_OK;
  }
  HRESULT WINAPI GetCount(ULONG* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    *count = static_cast<ULONG>(map_->size());
    return S_OK;
  }
  HRESULT WINAPI DeleteMultiple(ULONG, const PROPSPEC[]) override { return E_NOTIMPL; }
  HRESULT WINAPI ReadPropertyNames(ULONG, const PROPID[], LPOLESTR[]) override { return E_NOTIMPL; }
  HRESULT WINAPI WritePropertyNames(ULONG, const PROPID[], const LPOLESTR[]) override { return E_NOTIMPL; }
  HRESULT WINAPI DeletePropertyNames(ULONG, const PROPID[]) override { return E_NOTIMPL; }
  // Writes take effect at once in WriteMultiple, so there is nothing left to commit.
  HRESULT WINAPI Commit(DWORD) override { return S_OK; }
  HRESULT WINAPI Revert() override { return E_NOTIMPL; }
  HRESULT WINAPI Enum(IEnumSTATPROPSTG**) override { return E_NOTIMPL; }
  HRESULT WINAPI SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetClass(REFCLSID) override { return E_NOTIMPL; }
  HRESULT WINAPI Stat(STATPROPSETSTG*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetPropertyAttributes(ULONG, PROPSPEC[], ULONG[], PROPVARIANT[]) override { return E_NOTIMPL; }
  HRESULT WINAPI GetPropertyStream(GUID*, IStream**) override { return E_NOTIMPL; }
  HRESULT WINAPI SetPropertyStream(GUID*, IStream*) override { return E_NOTIMPL; }

 private:
  World& world_;
  // Keeps the node alive while a client holds this storage, even after the item has left the tree.
  // Null for a device's information.
  std::shared_ptr<Node> node_;
  PropMap info_;
  // Points into node_ or at info_, so a write reaches the shared tree in the first case and a
  // private copy in the second. It must stay declared after both, because members are initialised
  // in this order and its initialiser uses them.
  PropMap* map_;
};

// ---- data transfer and item extras

class Transfer final : public Unknown<IWiaDataTransfer> {
 public:
  Transfer(World& world, std::shared_ptr<Node> node)
      : Unknown(IID_IWiaDataTransfer), world_(world), node_(std::move(node)) {}

  // Checks the medium and the item's settings, copies the data, writes it to a new temporary file
  // while reporting progress, and hands the file's name back in the medium.
  HRESULT WINAPI idtGetData(LPSTGMEDIUM medium, IWiaDataCallback* callback) override {
    if (medium == nullptr) return E_INVALIDARG;
    // The caller must leave the name null, since the file is chosen here and its name allocated
    // here.
    if (medium->tymed != TYMED_FILE || medium->lpszFileName != nullptr) return DV_E_TYMED;
    std::vector<uint8_t> data;
    bool fails = false;
    {
      // The data and the failure switch are copied under the lock, which is then dropped, so the
      // callbacks and the disk writes below do not hold up other threads.
      std::lock_guard<std::recursive_mutex> lock(world_.lock);
      // The item must have been set up for a file transfer in its preferred format.
      const PropMap& properties = node_->properties;
      auto tymed = properties.find(WIA_IPA_TYMED);
      auto format = properties.find(WIA_IPA_FORMAT);
      auto preferred = properties.find(WIA_IPA_PREFERRED_FORMAT);
      // A missing property is refused like a wrong one. A sample picture already has both formats,
      // but no WIA_IPA_TYMED, so a client must write TYMED_FILE there first.
      if (tymed == properties.end() || tymed->second.number != TYMED_FILE || format == properties.end() ||
          preferred == properties.end() || !IsEqualGUID(format->second.guid, preferred->second.guid)) {
        return E_INVALIDARG;
      }
      data = node_->data;
      fails = node_->transferFails;
    }
    wchar_t folder[MAX_PATH + 1];
    wchar_t file[MAX_PATH];
    // With a unique number of 0, GetTempFileNameW picks a free name and creates the file, so
    // CREATE_ALWAYS below truncates an existing empty file.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"wia", 0, file) == 0) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    {
      std::lock_guard<std::recursive_mutex> lock(world_.lock);
      // Recorded before the file is written, so a test can look for it after a failed transfer
      // too.
      world_.lastTransferFile = file;
    }
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // Four quarters, with a status message before each and after the last; a data message too,
    // which a file transfer's client does not report.
    const size_t total = fails ? data.size() / 2 : data.size();
    size_t written = 0;
    // With 4000 bytes the first four rounds end at 1000, 2000, 3000 and 4000; the fifth has
    // nothing to write and only reports 100 percent. A failing transfer has a total of 2000, so it
    // writes in rounds 0 and 1, reports 50 percent in round 2 and stops.
    for (int quarter = 0; quarter <= 4; ++quarter) {
      if (callback != nullptr) {
        callback->BandedDataCallback(IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, quarter * 25, 0, 0, 0, 0, nullptr);
        if (quarter == 2)
          callback->BandedDataCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 77, 0, 0, 0, 0, nullptr);
      }
      // The limit keeps the last round, which computes five quarters, from running past the data.
      const size_t end = std::min(total, data.size() * static_cast<size_t>(quarter + 1) / 4);
      DWORD done = 0;
      // Only the bytes reported as written move the position on; done stays 0 when the call is
      // skipped.
      if (end > written) WriteFile(handle, data.data() + written, static_cast<DWORD>(end - written), &done, nullptr);
      written += done;
      if (fails && quarter == 2) break;
    }
    CloseHandle(handle);
    // Counts the terminator. The name is handed over on failure as well, together with E_FAIL, so
    // the half-written file stays on disk and the client knows where it is.
    const size_t bytes = (wcslen(file) + 1) * sizeof(wchar_t);
    medium->lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(medium->lpszFileName, file, bytes);
    // Null leaves it to the receiver to free what the medium holds.
    medium->pUnkForRelease = nullptr;
    return fails ? E_FAIL : S_OK;
  }
  HRESULT WINAPI idtGetBandedData(PWIA_DATA_TRANSFER_INFO, IWiaDataCallback*) override { return E_NOTIMPL; }
  HRESULT WINAPI idtQueryGetData(WIA_FORMAT_INFO*) override { return E_NOTIMPL; }
  HRESULT WINAPI idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO**) override { return E_NOTIMPL; }
  HRESULT WINAPI idtGetExtendedTransferInfo(PWIA_EXTENDED_TRANSFER_INFO) override { return E_NOTIMPL; }

 private:
  World& world_;
  std::shared_ptr<Node> node_;
};

// Keeps no state: the error text is the same for any item, whether or not a transfer has failed
// before.
class Extras final : public Unknown<IWiaItemExtras> {
 public:
  Extras() : Unknown(IID_IWiaItemExtras) {}
  HRESULT WINAPI GetExtendedErrorInfo(BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = SysAllocString(L"the card is locked");
    return S_OK;
  }
  HRESULT WINAPI Escape(DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI CancelPendingIO() override { return E_NOTIMPL; }
};

// ---- items and their enumerators

// An enumerator over a snapshot of entries: Next hands out each entry through Derived::Give into the
// caller's slot, Clone copies it through Derived::CopyAt.
template <typename Interface, typename Entry, typename Slot, typename Derived>
class Enumerator : public Unknown<Interface> {
 public:
  // The entries are this enumerator's own vector, so items added to or deleted from the tree later
  // do not change a running enumeration.
  Enumerator(const IID& iid, std::vector<Entry> entries, size_t position)
      : Unknown<Interface>(iid), entries_(std::move(entries)), position_(position) {}

  HRESULT WINAPI Next(ULONG count, Slot* slots, ULONG* fetched) override {
    if (slots == nullptr) return E_POINTER;
    ULONG given = 0;
    for (; given < count && position_ < entries_.size(); ++given, ++position_) {
      // Resolved at compile time through Derived. Give must fill the slot with something the
      // caller owns, such as a new object with one reference or freshly allocated strings.
      static_cast<Derived*>(this)->Give(entries_[position_], &slots[given]);
    }
    if (fetched != nullptr) *fetched = given;
    // With three entries and the position at 2, asking for two gives one and S_FALSE. A count of 0
    // gives S_OK.
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT WINAPI Skip(ULONG count) override {
    // Comparing with what is left keeps the position from passing the end: with three entries and
    // the position at 2, skipping five stops at 3 and answers S_FALSE.
    const size_t left = entries_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT WINAPI Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The copy starts at the current position and then moves on its own.
  HRESULT WINAPI Clone(Interface** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = static_cast<Derived*>(this)->CopyAt(position_);
    return S_OK;
  }
  HRESULT WINAPI GetCount(ULONG* count) override {
    // Counts all entries, not just those still to come.
    if (count == nullptr) return E_POINTER;
    *count = static_cast<ULONG>(entries_.size());
    return S_OK;
  }

 protected:
  std::vector<Entry> entries_;
  size_t position_;
};

class ItemEnum final : public Enumerator<IEnumWiaItem, std::shared_ptr<Node>, IWiaItem*, ItemEnum> {
 public:
  ItemEnum(World& world, std::wstring deviceId, std::vector<std::shared_ptr<Node>> nodes, size_t position = 0)
      : Enumerator(IID_IEnumWiaItem, std::move(nodes), position), world_(world), deviceId_(std::move(deviceId)) {}
  // Defined below Item, because it has to construct one.
  void Give(const std::shared_ptr<Node>& node, IWiaItem** item);
  // The list is copied but the nodes are shared, so items from both enumerators work on the same
  // tree.
  IEnumWiaItem* CopyAt(size_t position) { return new ItemEnum(world_, deviceId_, entries_, position); }

 private:
  World& world_;
  std::wstring deviceId_;
};

class CapsEnum final : public Enumerator<IEnumWIA_DEV_CAPS, Handler, WIA_DEV_CAP, CapsEnum> {
 public:
  explicit CapsEnum(std::vector<Handler> handlers, size_t position = 0)
      : Enumerator(IID_IEnumWIA_DEV_CAPS, std::move(handlers), position) {}
  // Each of the four strings is a new allocation that the caller has to free, for each entry it
  // fetches.
  void Give(const Handler& handler, WIA_DEV_CAP* cap) {
    cap->guid = handler.clsid;
    cap->ulFlags = handler.isDefault ? WIA_IS_DEFAULT_HANDLER : 0;
    cap->bstrName = NewBstr(handler.name);
    cap->bstrDescription = NewBstr(handler.description);
    cap->bstrIcon = NewBstr(handler.icon);
    cap->bstrCommandline = NewBstr(handler.commandLine);
  }
  IEnumWIA_DEV_CAPS* CopyAt(size_t position) { return new CapsEnum(entries_, position); }
};

Node* RootOf(Node* node) {
  while (node->parent != nullptr) node = node->parent;
  return node;
}

// Depth first, beginning with the node itself, and case-sensitive. If two nodes have the same full
// name, the first one met wins.
Node* FindIn(Node* node, const std::wstring& fullName) {
  if (node->fullName == fullName) return node;
  for (const std::shared_ptr<Node>& child : node->children) {
    if (Node* found = FindIn(child.get(), fullName)) return found;
  }
  return nullptr;
}

// Turns a plain pointer into the owning one by looking through the parent's children. A root has
// no parent and gives null, so FindItemByName answers S_FALSE for the root's own name.
std::shared_ptr<Node> SharedOf(Node* node) {
  if (node->parent == nullptr) return nullptr;
  for (const std::shared_ptr<Node>& child : node->parent->children) {
    if (child.get() == node) return child;
  }
  return nullptr;
}

class Item final : public Unknown<IWiaItem> {
 public:
  Item(World& world, std::wstring deviceId, std::shared_ptr<Node> node)
      : Unknown(IID_IWiaItem), world_(world), deviceId_(std::move(deviceId)), node_(std::move(node)) {}

  HRESULT WINAPI GetItemType(LONG* type) override {
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    *type = node_->flags;
    return S_OK;
  }
  HRESULT WINAPI EnumChildItems(IEnumWiaItem** children) override {
    if (children == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // An empty folder gives an empty enumerator, while an item that is no folder is refused.
    if ((node_->flags & (WiaItemTypeFolder | WiaItemTypeRoot)) == 0) return E_INVALIDARG;
    *children = new ItemEnum(world_, deviceId_, node_->children);
    return S_OK;
  }
  HRESULT WINAPI DeleteItem(LONG flags) override {
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // A root has no parent to be taken out of and is refused, like nonzero flags.
    if (flags != 0 || node_->parent == nullptr) return E_INVALIDARG;
    // Like a driver that trusts its client, the stand-in deletes also what its rights keep: the
    // client's own check is what keeps a read-only picture.
    if (node_->deleteFails) return E_FAIL;
    auto& siblings = node_->parent->children;
    // Takes only the tree's reference away. The node lives on while Items, storages, transfers or
    // enumerators hold it, and the flag set next tells them it is deleted.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node_), siblings.end());
    node_->flags |= WiaItemTypeDeleted;
    return S_OK;
  }
  HRESULT WINAPI FindItemByName(LONG flags, BSTR fullName, IWiaItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    if (fullName == nullptr || flags != 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // The search starts at the root, so an item anywhere in the device's tree can be found from
    // any other item of it.
    Node* found = FindIn(RootOf(node_.get()), fullName);
    std::shared_ptr<Node> shared = found != nullptr ? SharedOf(found) : nullptr;
    if (!shared) return S_FALSE;
    *item = new Item(world_, deviceId_, shared);
    return S_OK;
  }
  HRESULT WINAPI EnumRegisterEventInfo(LONG flags, const GUID* event, IEnumWIA_DEV_CAPS** handlers) override {
    if (event == nullptr || handlers == nullptr) return E_POINTER;
    *handlers = nullptr;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // Looked up anew at each call, so an Item that outlives its device answers with an error.
    Device* device = world_.FindDevice(deviceId_);
    if (device == nullptr || device->handlersFail) return E_FAIL;
    std::vector<Handler> list;
    // Handlers exist only for the connect event; for other events the client gets an empty
    // enumerator and S_OK. The device's own handlers come before those registered through the
    // manager.
    if (IsEqualGUID(*event, WIA_EVENT_DEVICE_CONNECTED)) {
      list = device->handlers;
      list.insert(list.end(), world_.registeredHandlers.begin(), world_.registeredHandlers.end());
    }
    *handlers = new CapsEnum(std::move(list));
    return S_OK;
  }
  // Makes a new object over the same root node at each call, so two calls give different pointers.
  HRESULT WINAPI GetRootItem(IWiaItem** root) override {
    if (root == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    Device* device = world_.FindDevice(deviceId_);
    if (device == nullptr) return E_FAIL;
    *root = new Item(world_, deviceId_, device->root);
    return S_OK;
  }
  HRESULT WINAPI AnalyzeItem(LONG) override { return E_NOTIMPL; }
  HRESULT WINAPI CreateChildItem(LONG, BSTR, BSTR, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT WINAPI DeviceDlg(HWND, LONG, LONG, LONG*, IWiaItem***) override { return E_NOTIMPL; }
  HRESULT WINAPI DeviceCommand(LONG, const GUID*, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS**) override { return E_NOTIMPL; }
  HRESULT WINAPI DumpItemData(BSTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI DumpDrvItemData(BSTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI DumpTreeItemData(BSTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI Diagnostic(ULONG, BYTE*) override { return E_NOTIMPL; }

 protected:
  // Each query makes a separate object with its own count and its own IUnknown, so a client cannot
  // query back from it to IWiaItem. The new object's first reference is the caller's.
  HRESULT QueryOther(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IWiaPropertyStorage)) {
      *object = static_cast<IWiaPropertyStorage*>(new Storage(world_, node_));
    } else if (IsEqualIID(iid, IID_IWiaDataTransfer)) {
      *object = static_cast<IWiaDataTransfer*>(new Transfer(world_, node_));
    } else if (IsEqualIID(iid, IID_IWiaItemExtras)) {
      *object = static_cast<IWiaItemExtras*>(new Extras());
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }

 private:
  World& world_;
  // The id instead of a pointer to the device, which RemoveDevice may destroy while this Item is
  // still held.
  std::wstring deviceId_;
  std::shared_ptr<Node> node_;
};

void ItemEnum::Give(const std::shared_ptr<Node>& node, IWiaItem** item) { *item = new Item(world_, deviceId_, node); }

// ---- devices and the manager

class DeviceEnum final : public Enumerator<IEnumWIA_DEV_INFO, PropMap, IWiaPropertyStorage*, DeviceEnum> {
 public:
  DeviceEnum(World& world, std::vector<PropMap> infos, size_t position = 0)
      : Enumerator(IID_IEnumWIA_DEV_INFO, std::move(infos), position), world_(world) {}
  // The storage gets a copy of the information, so what a client writes to it never reaches the
  // device.
  void Give(const PropMap& info, IWiaPropertyStorage** storage) { *storage = new Storage(world_, info); }
  IEnumWIA_DEV_INFO* CopyAt(size_t position) { return new DeviceEnum(world_, entries_, position); }

 private:
  World& world_;
};

// Ends an event registration: its last release drops the callback.
class Registration final : public Unknown<IUnknown> {
 public:
  Registration(World& world, uint64_t id) : Unknown(IID_IUnknown), world_(world), id_(id) {}
  ~Registration() override { world_.RemoveCallback(id_); }

 private:
  World& world_;
  // An id and not the callback pointer, so one callback registered twice has two registrations
  // that end independently.
  uint64_t id_;
};

}  // namespace

class Manager final : public Unknown<IWiaDevMgr> {
 public:
  explicit Manager(World& world) : Unknown(IID_IWiaDevMgr), world_(world) {}

  HRESULT WINAPI EnumDeviceInfo(LONG flag, IEnumWIA_DEV_INFO** devices) override {
    if (devices == nullptr) return E_POINTER;
    *devices = nullptr;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // The client must ask for local devices exactly; another flag fails in the same way as the
    // switch.
    if (world_.failDeviceEnumeration || flag != WIA_DEVINFO_ENUM_LOCAL) return E_FAIL;
    std::vector<PropMap> infos;
    for (const std::unique_ptr<Device>& device : world_.devices_) infos.push_back(device->info);
    *devices = new DeviceEnum(world_, std::move(infos));
    return S_OK;
  }
  HRESULT WINAPI CreateDevice(BSTR deviceId, IWiaItem** root) override {
    if (root == nullptr) return E_POINTER;
    *root = nullptr;
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // A null or unknown id is an invalid argument, while a known device with its switch set gives
    // E_FAIL, so a test can tell the two apart.
    Device* device = deviceId != nullptr ? world_.FindDevice(deviceId) : nullptr;
    if (device == nullptr) return E_INVALIDARG;
    if (device->createFails) return E_FAIL;
    *root = new Item(world_, device->id, device->root);
    return S_OK;
  }
  // Shows no dialog: it records the arguments and plays a user who picks a picture or cancels.
  HRESULT WINAPI GetImageDlg(HWND parent, LONG deviceType, LONG flags, LONG intent, IWiaItem* root, BSTR file,
                             GUID* format) override {
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    ImageDialogCall& call = world_.lastImageDialog;
    // The call is recorded and counted before the arguments are checked, so refused and cancelled
    // calls show up too. The whole record is replaced, so nothing of an earlier call remains.
    call = ImageDialogCall{parent, deviceType, flags, intent, root != nullptr, file != nullptr ? file : L""};
    // Must be found out before CreateFileW below, which creates the file itself.
    call.fileExisted = file != nullptr && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES;
    call.formatIn = format != nullptr ? *format : GUID{};
    ++world_.imageDialogCalls;
    if (file == nullptr || format == nullptr) return E_POINTER;
    // A cancelled dialog leaves the file and the format untouched.
    if (world_.cancelImageDialog) return S_FALSE;
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    // Seven bytes of plain text, not an image, although the format is reported as JPEG; a client
    // that decodes the file will fail.
    WriteFile(handle, "picture", 7, &written, nullptr);
    CloseHandle(handle);
    *format = WiaImgFmt_JPEG;
    return S_OK;
  }
  HRESULT WINAPI RegisterEventCallbackProgram(LONG flags, BSTR deviceId, const GUID* event, BSTR commandLine, BSTR name,
                                              BSTR description, BSTR icon) override {
    if (event == nullptr || commandLine == nullptr || name == nullptr || description == nullptr || icon == nullptr) {
      return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    // Recorded before Register judges the flags and the event, so rejected requests are in the
    // list as well. Of the device id only its absence is kept.
    world_.registrations.push_back(
        RegistrationCall{flags, deviceId == nullptr, *event, commandLine, GUID{}, name, description, icon});
    // A program has no class id and is recognised by its command line, so a new name for the same
    // command replaces the old entry.
    return Register(flags, *event, Handler{GUID{}, name, description, icon, commandLine, false},
                    [&](const Handler& old) { return old.commandLine == commandLine; });
  }
  HRESULT WINAPI RegisterEventCallbackCLSID(LONG flags, BSTR deviceId, const GUID* event, const GUID* clsid, BSTR name,
                                            BSTR description, BSTR icon) override {
    if (event == nullptr || clsid == nullptr || name == nullptr || description == nullptr || icon == nullptr) {
      return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> lock(world_.lock);
    world_.registrations.push_back(
        RegistrationCall{flags, deviceId == nullptr, *event, L"", *clsid, name, description, icon});
    const GUID wanted = *clsid;
    // A COM handler has no command line and is recognised by its class id.
    return Register(flags, *event, Handler{wanted, name, description, icon, L"", false},
                    [&](const Handler& old) { return IsEqualGUID(old.clsid, wanted) != 0; });
  }
  // The device id is ignored, so the callback hears its event from any device.
  HRESULT WINAPI RegisterEventCallbackInterface(LONG flags, BSTR /*deviceId*/, const GUID* event,
                                                IWiaEventCallback* callback, IUnknown** registration) override {
    if (event == nullptr || callback == nullptr || registration == nullptr) return E_POINTER;
    *registration = nullptr;
    if (flags != 0) return E_INVALIDARG;
    if (world_.failEventRegistration) return E_NOTIMPL;
    *registration = new Registration(world_, world_.AddCallback(*event, callback));
    return S_OK;
  }
  HRESULT WINAPI SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT WINAPI SelectDeviceDlgID(HWND, LONG, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI AddDeviceDlg(HWND, LONG) override { return E_NOTIMPL; }

 private:
  // Expects the caller to hold the World's lock, as both callers do. The test `same` decides which
  // stored handlers are the one meant.
  template <typename Same>
  HRESULT Register(LONG flags, const GUID& event, Handler handler, Same same) {
    std::vector<Handler>& handlers = world_.registeredHandlers;
    // Only handlers for the connect event are stored. Another event succeeds here without a look
    // at the flags.
    if (!IsEqualGUID(event, WIA_EVENT_DEVICE_CONNECTED)) return S_OK;
    if (flags == WIA_REGISTER_EVENT_CALLBACK) {
      // Removing first keeps a handler from being listed twice; one registered again moves to the
      // end.
      handlers.erase(std::remove_if(handlers.begin(), handlers.end(), same), handlers.end());
      handlers.push_back(std::move(handler));
      return S_OK;
    }
    if (flags == WIA_UNREGISTER_EVENT_CALLBACK) {
      // The size before tells whether something was removed; unregistering an unknown handler is
      // an error.
      const size_t before = handlers.size();
      handlers.erase(std::remove_if(handlers.begin(), handlers.end(), same), handlers.end());
      return handlers.size() != before ? S_OK : E_INVALIDARG;
    }
    return E_INVALIDARG;
  }

  World& world_;
};

namespace {

class ManagerFactory final : public Unknown<IClassFactory> {
 public:
  explicit ManagerFactory(World& world) : Unknown(IID_IClassFactory), world_(world) {}
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The manager arrives with one reference. QueryInterface adds the client's and Release drops
    // the first, so a refused interface destroys the manager at once and a granted one leaves the
    // client as sole owner.
    IWiaDevMgr* manager = world_.NewManager();
    const HRESULT result = manager->QueryInterface(iid, object);
    manager->Release();
    return result;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

 private:
  World& world_;
};

}  // namespace

// ---- values and the world

PropValue PropValue::Int(int32_t value) {
  // The makers set the type together with the one field that FillVariant reads for it, so the two
  // cannot drift apart.
  PropValue result;
  result.type = VT_I4;
  result.number = value;
  return result;
}

PropValue PropValue::Clsid(const GUID& value) {
  PropValue result;
  result.type = VT_CLSID;
  result.guid = value;
  return result;
}

PropValue PropValue::Text(const std::wstring& value) {
  PropValue result;
  result.type = VT_BSTR;
  result.text = value;
  return result;
}

PropValue PropValue::Bytes(std::vector<uint8_t> value) {
  PropValue result;
  // The vector types can be read but not written by a client: WriteMultiple has no case for them
  // and answers DISP_E_TYPEMISMATCH.
  result.type = VT_VECTOR | VT_UI1;
  result.bytes = std::move(value);
  return result;
}

PropValue PropValue::Words(std::vector<uint16_t> value) {
  PropValue result;
  result.type = VT_VECTOR | VT_UI2;
  result.words = std::move(value);
  return result;
}

// Counts the class factory too while it is registered, so a test that expects zero has to call
// RevokeClassObject first.
int LiveObjects() { return g_liveObjects.load(); }

std::string Ansi(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminator because of the -1: "abc" in a single-byte code page needs 4
  // and is cut to 3 below. If measuring fails, one byte is kept and the result is empty.
  std::string result(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, result.data(), static_cast<int>(result.size()), nullptr, nullptr);
  result.resize(result.size() - 1);
  return result;
}

World::World() = default;

World::~World() {
  // Comes first, so that COM hands out no new manager for a World that is going away. Then the
  // references still held on callbacks are dropped.
  RevokeClassObject();
  for (Callback& callback : callbacks_) callback.callback->Release();
}

Device& World::AddDevice(const std::wstring& id, const std::wstring& name, uint32_t stiType) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  auto device = std::make_unique<Device>();
  device->id = id;
  device->info[WIA_DIP_DEV_ID] = PropValue::Text(id);
  device->info[WIA_DIP_DEV_NAME] = PropValue::Text(name);
  // The device type belongs in the upper 16 bits: type 2 becomes 0x20000.
  device->info[WIA_DIP_DEV_TYPE] = PropValue::Int(static_cast<int32_t>(stiType << 16));
  device->info[WIA_DIP_VEND_DESC] = PropValue::Text(L"Sandrel test devices");
  device->root = std::make_shared<Node>();
  device->root->name = L"Root";
  // The last four characters of the id make the prefix, so an id ending in 0001 gives 0001\Root; a
  // shorter id is used whole.
  device->root->fullName = id.substr(id.size() >= 4 ? id.size() - 4 : 0) + L"\\Root";
  device->root->flags = WiaItemTypeRoot | WiaItemTypeFolder | WiaItemTypeDevice;
  // A copy, so later changes to the root's properties do not show in what EnumDeviceInfo reports.
  device->root->properties = device->info;
  device->root->properties[WIA_IPA_ITEM_NAME] = PropValue::Text(device->root->name);
  device->root->properties[WIA_IPA_FULL_ITEM_NAME] = PropValue::Text(device->root->fullName);
  devices_.push_back(std::move(device));
  // The reference stays valid when further devices are added, since the vector holds pointers;
  // RemoveDevice ends it.
  return *devices_.back();
}

Device* World::FindDevice(const std::wstring& id) {
  // Callers such as Item's methods and FireEvent already hold the lock here, which is why it is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (const std::unique_ptr<Device>& device : devices_) {
    if (device->id == id) return device.get();
  }
  return nullptr;
}

// An unknown id changes nothing. The device's root node lives on while a client still holds an
// Item for it.
void World::RemoveDevice(const std::wstring& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                [&](const std::unique_ptr<Device>& device) { return device->id == id; }),
                 devices_.end());
}

Node& World::AddItem(Node& parent, const std::wstring& name, LONG flags) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  auto node = std::make_shared<Node>();
  node->name = name;
  node->fullName = parent.fullName + L"\\" + name;
  node->flags = flags;
  // A plain pointer back, because the parent already owns the child and a shared one would make a
  // cycle that is never freed.
  node->parent = &parent;
  node->properties[WIA_IPA_ITEM_NAME] = PropValue::Text(name);
  node->properties[WIA_IPA_FULL_ITEM_NAME] = PropValue::Text(node->fullName);
  // Full rights by default; a caller that wants a read-only item overwrites the property
  // afterwards.
  node->properties[WIA_IPA_ACCESS_RIGHTS] = PropValue::Int(WIA_ITEM_RWD);
  parent.children.push_back(node);
  return *node;
}

Node* World::FindNode(const std::wstring& fullName) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (const std::unique_ptr<Device>& device : devices_) {
    if (Node* node = FindIn(device->root.get(), fullName)) return node;
  }
  return nullptr;
}

uint64_t World::AddCallback(const GUID& event, IWiaEventCallback* callback) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // The list's own reference, given back by RemoveCallback or by the destructor.
  callback->AddRef();
  callbacks_.push_back(Callback{event, callback, nextCallbackId_});
  // Ids only rise, so an old registration cannot remove a newer callback.
  return nextCallbackId_++;
}

void World::RemoveCallback(uint64_t id) {
  IWiaEventCallback* removed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
      if (it->id == id) {
        removed = it->callback;
        callbacks_.erase(it);
        break;
      }
    }
  }
  // Released outside the lock, because the last release may run the client's own code.
  if (removed != nullptr) removed->Release();
}

size_t World::EventCallbackCount() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return callbacks_.size();
}

// Collects the receivers now and calls them on a new thread, which the caller has to join. An
// unknown device gives an empty name and type 0, but the event is still sent.
std::thread World::FireEvent(const GUID& event, const std::wstring& deviceId, const std::wstring& fullItemName) {
  std::vector<IWiaEventCallback*> targets;
  std::wstring deviceName;
  DWORD deviceType = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (Device* device = FindDevice(deviceId)) {
      deviceName = device->info[WIA_DIP_DEV_NAME].text;
      deviceType = static_cast<DWORD>(device->info[WIA_DIP_DEV_TYPE].number);
    }
    // Must follow the reading of name and type, which vanish with the device; a client told of the
    // disconnection no longer finds it in the list.
    if (IsEqualGUID(event, WIA_EVENT_DEVICE_DISCONNECTED)) RemoveDevice(deviceId);
    for (const Callback& callback : callbacks_) {
      if (IsEqualGUID(callback.event, event)) {
        // Keeps the callback alive until its call, even if it is unregistered in the meantime.
        callback.callback->AddRef();
        targets.push_back(callback.callback);
      }
    }
  }
  const bool connected = IsEqualGUID(event, WIA_EVENT_DEVICE_CONNECTED) != 0;
  // The strings are captured by value because FireEvent has returned by the time they are used.
  // The World is captured by pointer and must outlive the thread.
  return std::thread([this, event, targets, deviceId, deviceName, deviceType, fullItemName, connected] {
    lastEventThread_.store(GetCurrentThreadId());
    BSTR description = SysAllocString(connected ? L"Device connected" : L"Device disconnected");
    BSTR id = NewBstr(deviceId);
    BSTR name = NewBstr(deviceName);
    // An event without an item passes null, which SysFreeString accepts below.
    BSTR item = fullItemName.empty() ? nullptr : NewBstr(fullItemName);
    for (IWiaEventCallback* callback : targets) {
      // The event type and the GUID are passed by pointer, so each callback gets fresh ones and
      // cannot alter what the next one sees.
      ULONG eventType = WIA_NOTIFICATION_EVENT;
      GUID copy = event;
      callback->ImageEventCallback(&copy, description, id, name, deviceType, item, &eventType, 0);
      callback->Release();
    }
    SysFreeString(description);
    SysFreeString(id);
    SysFreeString(name);
    SysFreeString(item);
  });
}

// For callbacks that send messages to a window of the calling thread: a plain join here would
// block that thread, the send would never return, and both would wait forever.
void World::FireEventAndPump(const GUID& event, const std::wstring& deviceId, const std::wstring& fullItemName) {
  std::atomic<bool> done{false};
  std::thread events = FireEvent(event, deviceId, fullItemName);
  // Joining is left to a second thread, so this one can go on pumping until the flag is set.
  std::thread watcher([&] {
    events.join();
    done.store(true);
  });
  // Sent messages reach this thread's windows while it waits for messages.
  while (!done.load()) {
    // The wait is limited to 5 ms because setting the flag sends no message that would end it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT | QS_SENDMESSAGE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  watcher.join();
}

// The caller owns the one reference and has to release it.
IWiaDevMgr* World::NewManager() { return new Manager(*this); }

HRESULT World::RegisterClassObject() {
  // A second registration replaces the first; otherwise the old factory and its cookie would be
  // lost.
  RevokeClassObject();
  factory_ = new ManagerFactory(*this);
  const HRESULT result =
      CoRegisterClassObject(CLSID_WiaDevMgr, factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &classCookie_);
  if (FAILED(result)) {
    // Without a registration only the maker's reference exists, so this destroys the factory and
    // leaves the World as if never registered.
    factory_->Release();
    factory_ = nullptr;
    classCookie_ = 0;
  }
  return result;
}

void World::RevokeClassObject() {
  // A cookie of 0 means nothing is registered, so this can be called repeatedly, as the destructor
  // and RegisterClassObject do.
  if (classCookie_ != 0) CoRevokeClassObject(classCookie_);
  classCookie_ = 0;
  if (factory_ != nullptr) factory_->Release();
  factory_ = nullptr;
}

// ---- the sample world

void BuildSampleWorld(World& world) {
  Device& camera = world.AddDevice(kSampleCameraId, L"Standin Camera", 2 /* StiDeviceTypeDigitalCamera */);
  // Fixed numbers that do not follow the tree when items are added or deleted.
  camera.root->properties[WIA_DPC_PICTURES_TAKEN] = PropValue::Int(3);
  camera.root->properties[WIA_DPC_PICTURES_REMAINING] = PropValue::Int(97);
  camera.handlers.push_back(Handler{GUID{0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}}, L"Photo Import",
                                    L"Imports the pictures", L"import.exe,0", L"import.exe /camera", false});
  camera.handlers.push_back(Handler{GUID{0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}}, L"Album",
                                    L"Shows the pictures", L"album.exe,1", L"album.exe /show", true});
  auto picture = [&](Node& parent, const std::wstring& name, uint8_t seed) -> Node& {
    Node& node = world.AddItem(parent, name, WiaItemTypeFile | WiaItemTypeImage);
    node.properties[WIA_IPA_PREFERRED_FORMAT] = PropValue::Clsid(WiaImgFmt_JPEG);
    node.properties[WIA_IPA_FORMAT] = PropValue::Clsid(WiaImgFmt_JPEG);
    node.properties[WIA_IPA_FILENAME_EXTENSION] = PropValue::Text(L"JPG");
    node.properties[WIA_IPA_PIXELS_PER_LINE] = PropValue::Int(640);
    node.properties[WIA_IPA_NUMBER_OF_LINES] = PropValue::Int(480);
    // Eight words in SYSTEMTIME order, where the day of the week comes third and the day fourth,
    // so 14 is the day and 9, 30, 15 and 250 are the time.
    node.properties[WIA_IPA_ITEM_TIME] = PropValue::Words({2004, 5, 1, 14, 9, 30, 15, 250});
    // Bytes run in steps of 7 and wrap at 256: seed 1 gives 1, 8, 15 and, at index 37, 260 wrapped
    // to 4. The seed makes the pictures differ, so a mixed-up transfer shows.
    for (int i = 0; i < 4000; ++i) node.data.push_back(static_cast<uint8_t>(seed + i * 7));
    // Taken from the data, so it has to come after the loop; here it is 4000.
    node.properties[WIA_IPA_ITEM_SIZE] = PropValue::Int(static_cast<int32_t>(node.data.size()));
    return node;
  };
  Node& first = picture(*camera.root, L"IMG_0001", 1);
  // A colour ramp as a camera delivers it: bottom-up rows of blue, green, red; blue grows to the right,
  // green upwards, red falls to the right.
  std::vector<uint8_t> thumbnail;
  for (int row = 0; row < 120; ++row) {
    for (int x = 0; x < 160; ++x) {
      // Integer division reaches both ends exactly: column 0 gives 0 and column 159 gives 255. Red
      // loses half of blue's value, so it falls from 255 to 128. Each row is 480 bytes, a multiple
      // of four, and needs no padding.
      thumbnail.push_back(static_cast<uint8_t>(x * 255 / 159));
      thumbnail.push_back(static_cast<uint8_t>(row * 255 / 119));
      thumbnail.push_back(static_cast<uint8_t>(255 - x * 255 / 159 / 2));
    }
  }
  first.properties[WIA_IPC_THUMB_WIDTH] = PropValue::Int(160);
  first.properties[WIA_IPC_THUMB_HEIGHT] = PropValue::Int(120);
  first.properties[WIA_IPC_THUMBNAIL] = PropValue::Bytes(thumbnail);
  Node& folder = world.AddItem(*camera.root, L"DCIM", WiaItemTypeFolder);
  Node& locked = picture(folder, L"IMG_0002", 2);
  // Only the property says so; whether the item may be deleted is for the client to check.
  locked.properties[WIA_IPA_ACCESS_RIGHTS] = PropValue::Int(WIA_ITEM_READ);
  Node& movie = world.AddItem(folder, L"MOV_0003", WiaItemTypeFile | WiaItemTypeVideo);
  // The movie and the sound have no preferred format, so idtGetData refuses them with
  // E_INVALIDARG.
  movie.properties[WIA_IPA_FORMAT] = PropValue::Clsid(WiaImgFmt_AVI);
  // Neither a file nor a folder, which gives clients an item they have to pass over.
  world.AddItem(folder, L"Settings", WiaItemTypeGenerated);
  Node& sound = world.AddItem(*camera.root, L"SND_0004", WiaItemTypeFile | WiaItemTypeAudio);
  sound.properties[WIA_IPA_FORMAT] = PropValue::Clsid(WiaAudFmt_WAV);
  // Has no children and no handlers of its own, so its root enumerates as empty.
  world.AddDevice(kSampleScannerId, L"Standin Scanner", 1 /* StiDeviceTypeScanner */);
}

}  // namespace standins
