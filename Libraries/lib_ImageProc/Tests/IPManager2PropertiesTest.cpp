// Properties and settings writes end to end: a manager over its retriever and
// the loaders, on K7R fixtures and on TIFF and JPEG pictures.
#include "IPManager2.h"

#include "FCacheObject.h"
#include "FICache.h"
#include "FIPManagerPrivate.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "LoaderTestSupport.h"
#include "Support/AsyncText.h"
#include "Support/FakeFactories.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tiffio.h>
#include <vector>

using namespace lvtest;

namespace
{
// Takes a snapshot of the labels as plain strings, so that a list taken before a request can be
// compared with one taken after it. FICache::Create() gives the cache that the managers themselves
// fill, which is why the tests can look up and limit it from outside.
std::vector<std::string> CacheLabels()
{
    std::vector<std::string> labels;
    for (const FUnicodeStr& label : FICache::Create()->GetCacheLabelList().m_Vector)
        labels.push_back(label.GetASCIIString());
    return labels;
}

bool Contains(const std::vector<std::string>& labels, const std::string& label)
{
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// All tests share one request object: Properties() clears and refills m_Request and returns a
// reference to it. A reference kept from an earlier call therefore shows the latest answer, and
// its checks must come before the next call.
class ManagerPropertiesTest : public LoaderTest
{
protected:
    // A type-1 request for `url` through `manager`; its list is in m_Props.
    FIPManagerRequest& Properties(FIPManager& manager, const FUnicodeStr& url)
    {
        // Without the clear, the state, error and property pairs of the previous call would still
        // be there when the new answer is checked.
        m_Request.Clear();
        m_Request.m_eType = FIPManagerRequest::kRequestProperties;
        m_Request.m_usURL = url;
        manager.Request(&m_Request);
        return m_Request;
    }

    // The qualification is needed: inside the class the member hides the function of the same
    // name, and an unqualified call would find only this one-argument version.
    std::string Prop(const char* key) const { return lvtest::Prop(*m_Request.m_pImageProps, key); }

    // The label of the file's cached properties.
    std::string PropertiesLabel(const FUnicodeStr& url)
    {
        // UNIQUEID comes from the last answer, so this works only after a successful Properties()
        // call for the same url.
        return Ascii(url) + "-" + Prop("UNIQUEID") + "-Properties";
    }

    // Declared before m_Request, so the request is destroyed first, while the manager still
    // exists.
    IPManager2 m_Manager;
    FIPManagerRequest m_Request;
};
}  // namespace

// No idle loop runs between Request() and the checks: a properties request must have reached its
// end state when Request() returns.
TEST_F(ManagerPropertiesTest, RawFilePropertiesAreAnsweredInsideRequest)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest& r = Properties(m_Manager, url);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_EQ(Prop("COLS"), "320");
    EXPECT_EQ(Prop("ROWS"), "240");
    EXPECT_EQ(Prop("ISO"), "100");
    EXPECT_EQ(Prop("PROCESSABLE"), "1");
    EXPECT_FALSE(m_Manager.IsBusy());

    // The pairs are appended to what the list held.
    m_Request.Clear();
    m_Request.m_eType = FIPManagerRequest::kRequestProperties;
    m_Request.m_usURL = url;
    m_Request.m_pImageProps->AddPropPair("MINE", "1");
    m_Manager.Request(&m_Request);
    // m_pPropPairs is the head of the list, so MINE is found here only if the manager added its
    // pairs behind it and neither replaced the list nor put them in front.
    EXPECT_EQ(m_Request.m_pImageProps->m_pPropPairs->m_Key, "MINE");
    EXPECT_EQ(Prop("COLS"), "320");
}

TEST_F(ManagerPropertiesTest, PictureFilesHaveTheirProperties)
{
    const FUnicodeStr tiff = MakeTiff("p.tif", 40, 30, COMPRESSION_NONE);
    FIPManagerRequest& t = Properties(m_Manager, tiff);
    EXPECT_EQ(t.m_Async.m_eState.load(), FAsync::kStateDone) << Text(t.m_Async);
    EXPECT_EQ(Prop("COLS"), "40");
    EXPECT_EQ(Prop("ROWS"), "30");

    // From here on t refers to the JPEG's answer too, so the TIFF had to be checked above.
    const FUnicodeStr jpeg = MakeJpeg("p.jpeg", 24, 16);
    FIPManagerRequest& j = Properties(m_Manager, jpeg);
    EXPECT_EQ(j.m_Async.m_eState.load(), FAsync::kStateDone) << Text(j.m_Async);
    EXPECT_EQ(Prop("COLS"), "24");
    EXPECT_EQ(Prop("ROWS"), "16");
}

TEST_F(ManagerPropertiesTest, ASecondRequestIsServedFromTheCachedList)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    ASSERT_EQ(Properties(m_Manager, url).m_Async.m_eState.load(), FAsync::kStateDone);
    const std::string label = PropertiesLabel(url);
    // The size of 0 serves a lookup: the object found keeps its own size, as the GetSize() check
    // shows. The lookup takes a reference, which RemoveRef() gives back below.
    FICacheObject* cached = FICache::Create()->Alloc(FUnicodeStr(label.c_str()).GetUnicodeString(), 0);
    ASSERT_NE(cached, nullptr) << label;
    EXPECT_EQ(static_cast<FCacheObject*>(cached)->m_uiPriority, 3u);
    // The cached block holds only a pointer to the list, so the mark is added through two levels
    // of pointer and changes the list that later requests read.
    EXPECT_EQ(cached->GetSize(), sizeof(FPropList*));
    // A mark in the cached list shows where the next answer comes from.
    (*static_cast<FPropList**>(cached->GetPtr()))->AddPropPair("CACHED", "yes");
    cached->RemoveRef();

    // Another manager finds the same list.
    IPManager2 other;
    Properties(other, url);
    EXPECT_EQ(m_Request.m_Async.m_eState.load(), FAsync::kStateDone);
    // The file holds no such pair, so it can only have come from the marked list.
    EXPECT_EQ(Prop("CACHED"), "yes");
    EXPECT_EQ(Prop("COLS"), "320");
}

TEST_F(ManagerPropertiesTest, WritingSettingsDropsOnlyTheCachedList)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    ASSERT_EQ(Properties(m_Manager, url).m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(Prop("ROTATION"), "0");
    const std::string label = PropertiesLabel(url);
    // Taken once the properties are cached, so the label that the write must remove is in it.
    const std::vector<std::string> before = CacheLabels();
    ASSERT_TRUE(Contains(before, label));

    FIPManagerRequest modify;
    modify.m_eType = FIPManagerRequest::kRequestModify;
    modify.m_usURL = url;
    modify.m_pImageProps->AddPropPair("ROTATION", "+90");
    m_Manager.Request(&modify);
    EXPECT_EQ(modify.m_Async.m_eState.load(), FAsync::kStateDone) << Text(modify.m_Async);
    EXPECT_EQ(modify.m_Async.m_eError.load(), FAsync::kNoError);

    const std::vector<std::string> after = CacheLabels();
    EXPECT_FALSE(Contains(after, label));
    // The file's own label is let through, as its absence was checked above; each other label must
    // have survived the write.
    for (const std::string& other : before)
        EXPECT_TRUE(other == label || Contains(after, other)) << other;

    Properties(m_Manager, url);
    EXPECT_EQ(m_Request.m_Async.m_eState.load(), FAsync::kStateDone);
    // Written as "+90" and read back as "90": the sign is not kept.
    EXPECT_EQ(Prop("ROTATION"), "90");
    // The quarter turn swaps the sides: 320 x 240 as shot now reports 240 columns.
    EXPECT_EQ(Prop("COLS"), "240");
}

TEST_F(ManagerPropertiesTest, FailuresComeBackInTheRequest)
{
    const FUnicodeStr missing = URL("gone.k7r");
    FIPManagerRequest& r = Properties(m_Manager, missing);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrFileNotFound);
    // For a missing file the error string is the bare path, not a message with a method's name as
    // in the cases below.
    EXPECT_EQ(r.m_Async.m_sErrorStr, missing);
    EXPECT_FALSE(m_Manager.IsBusy());

    // No x.png is made, yet the error is not "file not found": the kind of file is refused before
    // its absence matters.
    FIPManagerRequest& unknown = Properties(m_Manager, URL("x.png"));
    EXPECT_EQ(unknown.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(unknown.m_Async.m_eError.load(), FAsync::kErrRequestNotSupported);

    // A settings write without a list, and one to a missing file.
    FIPManagerRequest modify;
    modify.m_eType = FIPManagerRequest::kRequestModify;
    modify.m_usURL = MakeK7R("F-basic");
    // Deleting through the request's own member also leaves that pointer null, the case the error
    // text names.
    FPropList::DeleteFPropList(modify.m_pImageProps);
    m_Manager.Request(&modify);
    EXPECT_EQ(modify.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(modify.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
    EXPECT_EQ(Text(modify.m_Async), "IPManager2::priHandleModifyRequest: Property list ptr is NULL.");

    // A fresh request, since the one above has lost its list.
    FIPManagerRequest write;
    write.m_eType = FIPManagerRequest::kRequestModify;
    write.m_usURL = missing;
    write.m_pImageProps->AddPropPair("ROTATION", "90");
    m_Manager.Request(&write);
    EXPECT_EQ(write.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(write.m_Async.m_eError.load(), FAsync::kErrFileNotFound);

    // The manager goes on serving.
    EXPECT_EQ(Properties(m_Manager, MakeK7R("F-basic")).m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST_F(ManagerPropertiesTest, AFullCacheFailsTheRequestWithOutOfMemory)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FICache* cache = FICache::Create();
    const unsigned limit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(FICache::kObjectOverhead);  // no object fits
    FIPManagerRequest& r = Properties(m_Manager, url);
    // The limit holds for the whole shared cache, so it is put back before any check; otherwise
    // the retry below and later tests would fail too.
    cache->SetCacheMaxSize(limit);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrOutOfMemory);
    EXPECT_EQ(Text(r.m_Async), "IPManager2::priGetCaptureProps: Out of memory allocating capture props");
    // The same file succeeds once there is room, so the failure is not remembered.
    EXPECT_EQ(Properties(m_Manager, url).m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST_F(ManagerPropertiesTest, TheSaveManagersOwnPropertiesRequestIsServedWhileItsSaveIsInFlight)
{
    // The factory has to exist before the save is requested, so that the manager gets the fake,
    // which leaves the save in the working state.
    FakeSaveFactory factory;
    IPManager2 manager;
    FIPManagerRequest save;
    save.m_eType = FIPManagerRequest::kRequestSave;
    manager.Request(&save);
    ASSERT_NE(factory.m_pFake, nullptr);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateWorking);

    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest& window = Properties(manager, url);
    EXPECT_EQ(window.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(window.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(window.m_Async), "IPManager2 is busy.");

    // m_pOwner is the manager handed to the save manager for its own requests. The same properties
    // request that was refused as busy above is served through it.
    ASSERT_NE(factory.m_pOwner, nullptr);
    FIPManagerRequest& own = Properties(*factory.m_pOwner, url);
    EXPECT_EQ(own.m_Async.m_eState.load(), FAsync::kStateDone) << Text(own.m_Async);
    EXPECT_EQ(Prop("COLS"), "320");
}

TEST_F(ManagerPropertiesTest, ThePoolServesConsecutivePropertiesRequestsOnOneManager)
{
    FIPManager* pool = FIPManager::CreatePool();
    const FUnicodeStr url = MakeK7R("F-basic");
    // Two separate requests, because the fixture's single one would lose the first owner when
    // reused.
    FIPManagerRequest first;
    first.m_eType = FIPManagerRequest::kRequestProperties;
    first.m_usURL = url;
    FIPManagerRequest second;
    second.m_eType = FIPManagerRequest::kRequestProperties;
    second.m_usURL = url;
    pool->Request(&first);
    pool->Request(&second);
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone) << Text(first.m_Async);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateDone);
    // Rules out two null owners passing as equal. The first request ends inside Request(), so its
    // manager is free again for the second.
    ASSERT_NE(first.m_pOwner, nullptr);
    EXPECT_EQ(first.m_pOwner, second.m_pOwner);
    EXPECT_EQ(lvtest::Prop(*second.m_pImageProps, "COLS"), "320");
    EXPECT_FALSE(pool->IsBusy());
}

TEST_F(ManagerPropertiesTest, DestroyingAManagerEndsAllItsThreads)
{
    const FUnicodeStr raw = MakeK7R("F-basic");
    const FUnicodeStr tiff = MakeTiff("t.tiff", 20, 10, COMPRESSION_NONE);
    const FUnicodeStr jpeg = MakeJpeg("j.jpg", 20, 10);
    // The threads of m_Manager, if any, are part of this count, so the differences below belong to
    // the manager created next.
    const std::size_t before = SettledThreadCount();
    FIPManager* manager = FIPManager::Create();
    // One file of each kind brings three loaders into use: with the engine's worker that makes 1 +
    // 3 = 4 threads above the count before.
    for (const FUnicodeStr& url : {raw, tiff, jpeg})
        EXPECT_EQ(Properties(*manager, url).m_Async.m_eState.load(), FAsync::kStateDone) << Ascii(url);
    // The engine's worker and one per loader in use.
    EXPECT_GE(ThreadCount(), before + 4);
    FIPManager::Destroy(manager);
    // Destroy() also clears the caller's pointer, so it cannot be used again by mistake.
    EXPECT_EQ(manager, nullptr);
    EXPECT_TRUE(ThreadCountBecomes(before));
}
