/*
 * Gives back the request's references on its two objects, skipping null ones.
 */
#include "FIPERequestStage2.h"

#include "FICacheObject.h"

FIPERequestStage2::~FIPERequestStage2()
{
    if (m_pRtnxObject != nullptr)
        m_pRtnxObject->RemoveRef();
    if (m_pPreMatObject != nullptr)
        m_pPreMatObject->RemoveRef();
}
