// The real-AI operations over this page load's services.
import type { RealAiJobs } from "./state/real-ai";

export function useRealAiJobs(): RealAiJobs | null {
  return null;
}
