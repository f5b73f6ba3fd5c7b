// The guided-flow state the shell's refresh takes from page-local storage.
import { readOfficeSeen } from "../office/office-preferences";
import type { GuidedSlotState, GuidedState } from "../shell/shell-state";
import {
  deliverableForJob,
  isJobApproved,
  readBeginnerJob,
  readDeliverables,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
} from "./state";

export function readGuidedState(companyId: string): GuidedState<BeginnerJob, BeginnerDeliverable> {
  const deliverables = readDeliverables(companyId);
  const slot = (which: GuidedSlot): GuidedSlotState<BeginnerJob> => {
    const job = readBeginnerJob(which, companyId);
    return {
      job,
      approved: isJobApproved(job),
      deliverableKept: deliverableForJob(deliverables, job?.jobId) !== null,
    };
  };
  return {
    first: slot("first"),
    second: slot("second"),
    deliverables,
    officeSeen: readOfficeSeen(companyId),
  };
}
