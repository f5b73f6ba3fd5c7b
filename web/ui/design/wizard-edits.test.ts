import { describe, expect, it } from "vitest";
import type { RoadmapStep } from "../../domain/design";
import { funnelEdits, roadmapEdits, withMediaUsage } from "./wizard-edits";

const step = (stepId: string, dependsOn: string[] = []): RoadmapStep => ({
  stepId,
  title: stepId,
  description: null,
  orderIndex: 0,
  status: "not_started",
  completedAt: null,
  notes: null,
  dependsOn,
});

describe("wizard working-copy edits", () => {
  it("removing a roadmap step renumbers and drops it from every dependency list", () => {
    const steps = roadmapEdits.remove([step("a"), step("b", ["a"]), step("c", ["a", "b"])], 0);
    expect(
      steps.map(({ stepId, orderIndex, dependsOn }) => [stepId, orderIndex, dependsOn]),
    ).toEqual([
      ["b", 0, []],
      ["c", 1, ["b"]],
    ]);
  });

  it("completed keeps an earlier completion time, and any other status clears it", () => {
    const done = roadmapEdits.status([step("a")], 0, "completed");
    expect(done[0]!.completedAt).toMatch(/Z$/);
    const kept = roadmapEdits.status(
      [{ ...step("a"), completedAt: "2025-01-01T00:00:00.000Z" }],
      0,
      "completed",
    );
    expect(kept[0]!.completedAt).toBe("2025-01-01T00:00:00.000Z");
    expect(roadmapEdits.status(done, 0, "in_progress")[0]!.completedAt).toBeNull();
  });

  it("an emptied roadmap description becomes null", () => {
    expect(
      roadmapEdits.description([{ ...step("a"), description: "x" }], 0, "")[0]!.description,
    ).toBeNull();
  });

  it("funnel rows keep positions as order indexes after a removal", () => {
    const nodes = funnelEdits.add(funnelEdits.add(funnelEdits.add([])));
    const left = funnelEdits.remove(nodes, 1);
    expect(left.map((node) => node.orderIndex)).toEqual([0, 1]);
    expect(left.map((node) => node.nodeId)).toEqual([nodes[0]!.nodeId, nodes[2]!.nodeId]);
    expect(nodes[0]!.nodeId).toMatch(/^fn_/);
  });

  it("a media change gives every medium in the fixed order, undecided when it had none", () => {
    const media = withMediaUsage([{ mediumKey: "x", usage: "use" }], "note", "skip");
    expect(media).toHaveLength(10);
    expect(media.slice(0, 4)).toEqual([
      { mediumKey: "wordpress_blog", usage: "undecided" },
      { mediumKey: "note", usage: "skip" },
      { mediumKey: "substack", usage: "undecided" },
      { mediumKey: "x", usage: "use" },
    ]);
  });
});
