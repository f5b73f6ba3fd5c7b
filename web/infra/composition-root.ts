// Builds every page service once, lazily, over one shared database client. Each slot keeps its
// promise, failed or not: after a failed opening every accessor fails the same way until reload.
import { invoke as bridgeInvoke, type Invoke } from "./bridge";
import { connectAppDatabase } from "./app-database";
import { CompanyService, SqliteCompanyRepository } from "../domain/company";
import { BusinessDesignService, SqliteBusinessDesignRepository } from "../domain/design";
import { AgentService, SqliteAgentRepository } from "../domain/agents";
import { SqliteWorkflowRepository, WorkflowService } from "../domain/workflows";
import { HrService, RuleBasedRecommendationProvider, SqliteHrRepository } from "../domain/hr";
import type { AppSqlClient } from "../domain/shared";
import {
  NoProviderExecutor,
  ProviderSettingsService,
  selectAgentExecutor,
  SqliteProviderSettingsRepository,
  type ArticlePipelineServices,
} from "../domain/ai";
import { createOpenAiTransport } from "./openai-transport";
import { SqliteTaskRepository, TaskEngine, type AgentExecutor } from "../domain/engine";
import { SqliteUsageRepository, UsageService } from "../domain/usage";
import { GuidedStore, SqliteGuidedRepository } from "../domain/guided";
import { BackupClient } from "./backup-client";

export interface ServiceRegistry {
  openAppDatabase(): Promise<AppSqlClient>;
  getCompanyService(): Promise<CompanyService>;
  getBusinessDesignService(): Promise<BusinessDesignService>;
  getAgentService(): Promise<AgentService>;
  getProviderSettingsService(): Promise<ProviderSettingsService>;
  getWorkflowService(): Promise<WorkflowService>;
  getTaskEngine(): Promise<TaskEngine>;
  /** Builds the engine anew (after provider settings change); runs in flight keep the old one. */
  resetTaskEngine(): Promise<TaskEngine>;
  /**
   * Marks the runs a closed page left moving as interrupted. It runs no agent, so it does not
   * wait for the executor choice (the provider settings and the key store) the engine needs.
   */
  recoverInterruptedOnStartup(): Promise<unknown>;
  getHrService(): Promise<HrService>;
  getUsageService(): Promise<UsageService>;
  getGuidedStore(): Promise<GuidedStore>;
  /** Needs no database: a restore may start from an installation that cannot open its own. */
  getBackupClient(): BackupClient;
}

function singleton<T>(build: () => Promise<T>): () => Promise<T> {
  let slot: Promise<T> | undefined;
  return () => (slot ??= build());
}

export function createServiceRegistry(invoke: Invoke): ServiceRegistry {
  const openAppDatabase = singleton(() => connectAppDatabase(invoke));
  /** A service built from new repositories over the opened client, once. */
  const service = <T>(build: (db: AppSqlClient) => T) =>
    singleton(async () => build(await openAppDatabase()));

  const getWorkflowService = service(
    (db) =>
      new WorkflowService(
        new SqliteWorkflowRepository(db),
        new SqliteAgentRepository(db),
        new SqliteCompanyRepository(db),
      ),
  );
  const getProviderSettingsService = service(
    (db) => new ProviderSettingsService(new SqliteProviderSettingsRepository(db), invoke),
  );
  /** An engine over the shared client, running agents with the executor `choose` gives. */
  const engineWith = async (
    choose: (settings: ProviderSettingsService) => Promise<AgentExecutor>,
  ) => {
    const [db, workflows, settings] = await Promise.all([
      openAppDatabase(),
      getWorkflowService(),
      getProviderSettingsService(),
    ]);
    return new TaskEngine(
      new SqliteTaskRepository(db),
      workflows,
      new SqliteAgentRepository(db),
      new SqliteCompanyRepository(db),
      await choose(settings),
    );
  };
  // Not a singleton: the engine is rebuilt whenever the executor it should use may change, and
  // the executor is chosen afresh from the provider settings and the key each time. A failed
  // construction (say, a settings row that could not be read) is not kept: the next caller
  // tries again instead of meeting the same failure until the page reloads.
  let taskEngine: Promise<TaskEngine> | undefined;
  const buildTaskEngine = () => {
    const built = engineWith((settings) =>
      selectAgentExecutor(settings, {
        openai: () => createOpenAiTransport(invoke),
        local: () => createOpenAiTransport(invoke, "local_ai_chat_completions"),
      }),
    );
    taskEngine = built;
    built.catch(() => {
      if (taskEngine === built) taskEngine = undefined;
    });
    return built;
  };

  const backupClient = new BackupClient(invoke);

  return {
    openAppDatabase,
    getCompanyService: service((db) => new CompanyService(new SqliteCompanyRepository(db))),
    getBusinessDesignService: service(
      (db) =>
        new BusinessDesignService(
          new SqliteBusinessDesignRepository(db),
          new SqliteCompanyRepository(db),
        ),
    ),
    getAgentService: service(
      (db) => new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db)),
    ),
    getProviderSettingsService,
    getWorkflowService,
    getTaskEngine: () => taskEngine ?? buildTaskEngine(),
    resetTaskEngine: buildTaskEngine,
    recoverInterruptedOnStartup: async () =>
      (await engineWith(async () => new NoProviderExecutor())).recoverInterruptedOnStartup(),
    getHrService: service(
      (db) =>
        new HrService(
          new SqliteHrRepository(db),
          new SqliteAgentRepository(db),
          new SqliteCompanyRepository(db),
          new RuleBasedRecommendationProvider(),
        ),
    ),
    getUsageService: singleton(async () => {
      const [db, settings] = await Promise.all([openAppDatabase(), getProviderSettingsService()]);
      return new UsageService(new SqliteUsageRepository(db), settings);
    }),
    getGuidedStore: service((db) => new GuidedStore(new SqliteGuidedRepository(db))),
    getBackupClient: () => backupClient,
  };
}

/** What preparing the article workflow works through, from one registry. */
export async function articlePipelineServices(
  registry: ServiceRegistry,
): Promise<ArticlePipelineServices> {
  const [agents, workflows, db] = await Promise.all([
    registry.getAgentService(),
    registry.getWorkflowService(),
    registry.openAppDatabase(),
  ]);
  return { agents, workflows, db };
}

/** The page's own registry over the command bridge; tests build theirs over a test host. */
export const appServices = createServiceRegistry(bridgeInvoke);
const services = appServices;

export const openAppDatabase = services.openAppDatabase;
export const getCompanyService = services.getCompanyService;
export const getBusinessDesignService = services.getBusinessDesignService;
export const getAgentService = services.getAgentService;
export const getProviderSettingsService = services.getProviderSettingsService;
export const getWorkflowService = services.getWorkflowService;
export const getTaskEngine = services.getTaskEngine;
export const resetTaskEngine = services.resetTaskEngine;
export const getHrService = services.getHrService;
export const getGuidedStore = services.getGuidedStore;
